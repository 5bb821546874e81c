#include "history/HistoryClock.h"

#include <QDateTime>
#include <QPointer>
#include <QSocketNotifier>

#include <coroutine>
#include <optional>
#include <sys/timerfd.h>
#include <utility>
#include <unistd.h>

namespace quillvane {
namespace {

// Waits on a CLOCK_BOOTTIME timer, which unlike Qt's timers counts the time the
// machine spends suspended, so an hourly purge is not put off by a night of sleep.
class BootTimeWait {
public:
    BootTimeWait(std::chrono::seconds duration, const QObject* owner)
        : m_descriptor(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK))
        , m_owner(owner)
    {
        const itimerspec deadline{{0, 0}, {time_t(duration.count()), 0}};
        if (m_descriptor >= 0 && ::timerfd_settime(m_descriptor, 0, &deadline, nullptr) != 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }
    // The coroutine machinery moves the wait before it starts; once suspended it stays put.
    BootTimeWait(BootTimeWait&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
        , m_owner(other.m_owner)
    {
        Q_ASSERT(!other.m_notifier);
    }
    BootTimeWait& operator=(BootTimeWait&&) = delete;
    ~BootTimeWait()
    {
        m_notifier.reset();
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    bool await_ready() const noexcept { return m_descriptor < 0 || m_owner.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_notifier.emplace(m_descriptor, QSocketNotifier::Read);
        QSocketNotifier* notifier = &*m_notifier;
        m_expired = QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                                     [this, awaiting] { wake(awaiting, true); });
        m_ownerGone = QObject::connect(m_owner.data(), &QObject::destroyed, notifier,
                                       [this, awaiting] { wake(awaiting, false); });
    }

    bool await_resume() const noexcept { return m_elapsed; }

private:
    // Resuming may end the coroutine and destroy this object, so nothing is touched after.
    void wake(std::coroutine_handle<> awaiting, bool elapsed)
    {
        QObject::disconnect(m_expired);
        QObject::disconnect(m_ownerGone);
        m_notifier->setEnabled(false);
        m_elapsed = elapsed;
        awaiting.resume();
    }

    int m_descriptor;
    QPointer<const QObject> m_owner;
    std::optional<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_expired;
    QMetaObject::Connection m_ownerGone;
    bool m_elapsed = false;
};

} // namespace

HistoryDate SystemHistoryClock::now() const
{
    return HistoryDate::fromDateTime(QDateTime::currentDateTimeUtc());
}

QCoro::Task<bool> SystemHistoryClock::sleep(std::chrono::seconds duration, const QObject* owner)
{
    BootTimeWait wait(duration, owner);
    const bool elapsed = co_await std::move(wait);
    co_return elapsed;
}

} // namespace quillvane

#include "platform/linux/wayland/WaylandConnection.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include <poll.h>

namespace quillvane {

namespace {

void onSyncDone(void* data, wl_callback* callback, uint32_t)
{
    if (data)
        *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener{onSyncDone};

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

wl_display* WaylandConnection::connectTo(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    return wl_display_connect(name.isEmpty() ? nullptr : name.constData());
}

void WaylandConnection::bindSeat()
{
    const auto seat = std::find_if(m_globals.cbegin(), m_globals.cend(),
                                   [](const Global& global) { return global.interface == "wl_seat"; });
    if (seat != m_globals.cend())
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
}

QCoro::Task<std::unique_ptr<WaylandConnection>> WaylandConnection::open(QString display,
                                                                       std::chrono::milliseconds timeout)
{
    wl_display* connected = connectTo(display);
    if (!connected)
        co_return std::unique_ptr<WaylandConnection>();
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(connected));
    // The globals arrive in answer to the registry.
    auto listedTask = connection->roundtrip(timeout);
    if (!co_await listedTask)
        co_return std::unique_ptr<WaylandConnection>();
    connection->bindSeat();
    co_return connection;
}

std::unique_ptr<WaylandConnection> WaylandConnection::openNow(const QString& display, std::chrono::milliseconds timeout)
{
    wl_display* connected = connectTo(display);
    if (!connected)
        return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(connected));
    if (!connection->roundtripNow(timeout))
        return nullptr;
    connection->bindSeat();
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display),
      m_notifier(std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read))
{
    static const wl_registry_listener registryListener{&WaylandConnection::onGlobal,
                                                       &WaylandConnection::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection()
{
    m_notifier.reset();
    if (m_seat)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_seat));
    wl_registry_destroy(m_registry);
    // Whatever the work destroyed last still goes out before the connection closes.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<WaylandConnection*>(data)->m_globals.append(Global{name, QByteArray(interface), version});
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto& globals = static_cast<WaylandConnection*>(data)->m_globals;
    globals.removeIf([name](const Global& global) { return global.name == name; });
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t version)
{
    for (const Global& global : std::as_const(m_globals)) {
        if (global.interface == interface->name)
            return wl_registry_bind(m_registry, global.name, interface, std::min(version, global.version));
    }
    return nullptr;
}

bool WaylandConnection::isBroken() const
{
    return wl_display_get_error(m_display) != 0;
}

bool WaylandConnection::flush()
{
    // A full socket takes the rest once the compositor has read some; the next flush
    // (after the next dispatch) sends it.
    return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
}

void WaylandConnection::readEvents()
{
    if (wl_display_prepare_read(m_display) == 0)
        wl_display_read_events(m_display);
    wl_display_dispatch_pending(m_display);
    if (isBroken())
        m_notifier->setEnabled(false);
    flush();
    Q_EMIT dispatched();
}

QCoro::Task<bool> WaylandConnection::waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    wl_display_dispatch_pending(m_display);
    while (!condition()) {
        if (!flush() || isBroken() || deadline.hasExpired())
            co_return false;
        auto dispatchedTask = qCoro(this, &WaylandConnection::dispatched, remaining(deadline));
        (void)co_await dispatchedTask;
    }
    co_return true;
}

bool WaylandConnection::roundtripNow(std::chrono::milliseconds timeout)
{
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const QDeadlineTimer deadline(timeout);
    while (!done && flush() && !isBroken() && !deadline.hasExpired()) {
        if (wl_display_prepare_read(m_display) != 0) {
            wl_display_dispatch_pending(m_display);
            continue;
        }
        pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
        if (poll(&socket, 1, int(remaining(deadline).count())) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
        wl_display_dispatch_pending(m_display);
    }
    if (!done)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
    return done;
}

QCoro::Task<bool> WaylandConnection::roundtrip(std::chrono::milliseconds timeout)
{
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    auto waitTask = waitUntil([&done] { return done; }, timeout);
    const bool answered = co_await waitTask;
    // A late answer must not write into this frame once it is gone.
    if (!answered)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
    co_return answered;
}

} // namespace quillvane

#include "dictation/TaskCancellation.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace quillvane {

void TaskCancellation::cancel()
{
    if (m_isCancelled)
        return;
    m_isCancelled = true;
    m_stop.request_stop();
    emit woken();
}

QCoro::Task<bool> TaskCancellation::sleep(std::chrono::milliseconds duration)
{
    if (m_isCancelled)
        co_return false;
    // The partial passes keep a steady rhythm: no timer coalescing.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &TaskCancellation::woken);
    timer.start(duration);
    co_await qCoro(this, &TaskCancellation::woken);
    co_return !m_isCancelled;
}

} // namespace quillvane

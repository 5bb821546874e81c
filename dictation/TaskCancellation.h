#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <stop_token>

namespace quillvane {

// A stop request shared by a running main-thread task and whoever may end it: the
// task sees it at its next check, a sleep ends at once, and an engine pass is told to
// give up.
class TaskCancellation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void cancel();
    bool isCancelled() const { return m_isCancelled; }
    std::stop_token stopToken() const { return m_stop.get_token(); }

    // True when the whole duration passed; false as soon as the task is cancelled.
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration);

signals:
    void woken();

private:
    bool m_isCancelled = false;
    std::stop_source m_stop;
};

} // namespace quillvane

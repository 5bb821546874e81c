#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace quillvane {

// The push-to-talk key, pressed while any application has the focus: its edges on the
// monotonic clock, and whether it can be watched at all and, when not, why.
class PushToTalkKeySource : public QObject {
    Q_OBJECT

public:
    enum class State { stopped, starting, listening, unavailable, lost };

    using QObject::QObject;

    State state() const { return m_state; }
    // Why the key cannot be watched (unavailable, lost): a text for people.
    QString reason() const { return m_reason; }

    // The key can be watched without asking the user anything.
    virtual bool hasAccess() const = 0;
    // Asks the user where the desktop has a way to (binding a shortcut); true when
    // access is granted afterwards. Asks nothing once access is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // The outcome arrives as a state change, possibly before start returns.
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    // timestamp: nanoseconds of CLOCK_MONOTONIC at the edge, as the source saw it.
    void keyChanged(bool isDown, qint64 timestamp);
    void stateChanged();
    void accessChanged();

protected:
    void setState(State state, const QString& reason = {})
    {
        if (m_state == state && m_reason == reason)
            return;
        m_state = state;
        m_reason = reason;
        emit stateChanged();
    }

private:
    State m_state = State::stopped;
    QString m_reason;
};

} // namespace quillvane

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
    // Why the key cannot be watched (unavailable, lost), or while listening how it works
    // where it is not simply held (a toggle): a text for people.
    QString reason() const { return m_reason; }

    // The key can be watched without asking the user anything.
    virtual bool hasAccess() const = 0;
    // Asks the user where the desktop has a way to (binding a shortcut); true when
    // access is granted afterwards. Asks nothing once access is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // The outcome arrives as a state change, possibly before start returns.
    virtual void start() = 0;
    virtual void stop() = 0;
    // The key to watch from the next start on: an X keysym name such as "F9".
    virtual void setKey(const QByteArray& keyName) = 0;
    // Reports the next key pressed anywhere as keyRecorded, instead of any edge, also
    // while stopped; false where this way of watching cannot tell keys apart.
    virtual bool startRecordingKey() { return false; }
    virtual void stopRecordingKey() {}

signals:
    // timestamp: nanoseconds of CLOCK_MONOTONIC at the edge, as the source saw it.
    void keyChanged(bool isDown, qint64 timestamp);
    // Another key went down while the key was held: the two make a shortcut, such as
    // Right Ctrl+A. Sources that see only the key itself never say this.
    void otherKeyPressed();
    // The key pressed while recording, named as setKey takes it; recording has ended.
    void keyRecorded(const QByteArray& keyName);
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

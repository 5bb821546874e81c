#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QByteArray>

struct _XDisplay;
class QSocketNotifier;

namespace quillvane {

// The push-to-talk key on an X11 desktop: XInput 2 raw key events on the root window
// carry every application's keys, with no grab and no permission. Under Wayland,
// XWayland sees only its own clients' keys, so the source refuses to run there.
class XInput2KeySource : public PushToTalkKeySource {
    Q_OBJECT

public:
    // keyName: an X keysym name such as "Control_R"; displayName: empty for $DISPLAY.
    explicit XInput2KeySource(QByteArray keyName, QByteArray displayName = {}, QObject* parent = nullptr);
    ~XInput2KeySource() override;

    // An X11 session whose server has XInput 2: nothing to ask anyone.
    bool hasAccess() const override { return m_unusableReason.isEmpty(); }
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;
    void setKey(const QByteArray& keyName) override { m_keyName = keyName; }
    bool startRecordingKey() override;
    void stopRecordingKey() override;

private:
    static void connectionLost(_XDisplay* display, void* source);
    void connectToServer();
    void selectRawKeys(bool selected);
    void readEvents();
    void report(unsigned keycode, bool isPress, qint64 timestamp);
    void record(unsigned keycode);
    // Raw key events reach the source while it listens or records.
    void watchKeys(bool watched);
    void close();

    QByteArray m_keyName;
    QByteArray m_displayName;
    bool m_isWaylandSession;
    // Why this desktop cannot use the source; empty when it can. The connection is
    // kept from construction on: a busy X server may turn new connections away.
    QString m_unusableReason;
    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_extensionOpcode = 0;
    unsigned int m_keycode = 0;
    bool m_isKeyDown = false;
    bool m_isRecordingKey = false;
    bool m_isConnectionLost = false;
};

} // namespace quillvane

#pragma once

#include "dictation/PushToTalkKeySource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <optional>

class QDBusServiceWatcher;

namespace quillvane {

class UserDefaults;

// The push-to-talk key where only the desktop may watch keys (Wayland): a shortcut
// bound through the desktop portal's GlobalShortcuts, whose Activated and Deactivated
// signals are the key's edges. The user confirms the binding once, when turning the
// key on; starting again later never asks. A desktop that reports presses only (a
// second Activated without a Deactivated between) makes the key a toggle, and the
// source says so while it listens.
class GlobalShortcutsKeySource : public PushToTalkKeySource {
    Q_OBJECT

public:
    static constexpr const char* shortcutId = "push-to-talk";
    // Remembers that the user confirmed the binding, for the desktops that want it
    // bound again in every session.
    static constexpr const char* boundKey = "ptt.portalShortcutBound";
    // Remembers that this desktop's shortcut reports no releases.
    static constexpr const char* pressOnlyKey = "ptt.portalShortcutPressOnly";

    // keyName: the trigger offered to the desktop, an X keysym name such as "Control_R".
    GlobalShortcutsKeySource(QByteArray keyName, UserDefaults& defaults,
                             QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GlobalShortcutsKeySource() override;

    bool hasAccess() const override { return m_isBound; }
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;
    // The trigger offered at the next binding; the desktop keeps the one it bound, and
    // its own settings change it.
    void setKey(const QByteArray& keyName) override { m_keyName = keyName; }

private slots:
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);
    void onSessionClosed();
    void onPortalGone();

private:
    struct Answer {
        uint response = 2;
        QVariantMap results;
    };

    QCoro::Task<> startListening(quint64 generation);
    // Creates the session unless there is one; the reason when none can be made.
    QCoro::Task<std::optional<QString>> ensureSession();
    QCoro::Task<bool> isShortcutListed();
    // Asks the desktop to bind the shortcut, which may show its dialog.
    QCoro::Task<bool> bindShortcut();
    // Calls a portal method that answers through a request object, and waits for it.
    QCoro::Task<std::optional<Answer>> request(QString method, QVariantList arguments, QString token,
                                               std::chrono::milliseconds timeout);
    QString requestPath(const QString& token) const;
    QString nextToken();
    bool holdsOurShortcut(const QVariant& shortcuts) const;
    bool isOurShortcut(const QDBusMessage& signal) const;
    void closeSession();
    void lose(const QString& reason);
    bool isPressOnly() const;
    void setPressOnly(bool pressOnly);
    void listen();
    void edge(bool isDown);

    QByteArray m_keyName;
    UserDefaults& m_defaults;
    bool m_isDown = false;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_portalWatcher;
    QString m_sessionPath;
    bool m_isBound = false;
    bool m_isStarted = false;
    // Each start counts up, so a slow start overtaken by stop and start does nothing.
    quint64 m_generation = 0;
    quint64 m_tokenCounter = 0;
};

} // namespace quillvane

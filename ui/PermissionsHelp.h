#pragma once

#include "core/DesktopSession.h"
#include "dictation/InputPermissions.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The application's own page on what dictation needs from the desktop and how to
// grant it, opened where a desktop has no settings page of its own for it. Linux
// desktops have none for these three, so every pane opens here. The key's page gives
// the lines that bind the key in the session's own desktop.
class PermissionsHelp : public QObject, public PrivacySettings {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)

public:
    // keysym: the push-to-talk key as an X keysym name ("Control_R"); executable: this
    // program's path, for the desktop's bindings to run.
    PermissionsHelp(const QString& keysym, DesktopSession session, QString executable, QObject* parent = nullptr);

    bool open(Pane pane) override;
    bool isShown() const { return m_isShown; }
    QString title() const;
    QString body() const;
    Q_INVOKABLE void close();
    void setKey(const QString& keysym);

signals:
    void changed();

private:
    QString keyBindingHelp() const;

    QString m_keysym;
    DesktopSession m_session;
    QString m_executable;
    Pane m_pane = Pane::microphone;
    bool m_isShown = false;
};

} // namespace quillvane

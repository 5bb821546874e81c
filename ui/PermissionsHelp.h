#pragma once

#include "dictation/InputPermissions.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The application's own page on what dictation needs from the desktop and how to
// grant it, opened where a desktop has no settings page of its own for it. Linux
// desktops have none for these three, so every pane opens here.
class PermissionsHelp : public QObject, public PrivacySettings {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)

public:
    explicit PermissionsHelp(const QString& keyName, QObject* parent = nullptr);

    bool open(Pane pane) override;
    bool isShown() const { return m_isShown; }
    QString title() const;
    QString body() const;
    Q_INVOKABLE void close();
    // The push-to-talk key as its help names it.
    void setKeyName(const QString& keyName);

signals:
    void changed();

private:
    QString m_keyName;
    Pane m_pane = Pane::microphone;
    bool m_isShown = false;
};

} // namespace quillvane

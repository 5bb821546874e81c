#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

class LoginItem;

// The settings' "Start Quillvane when I log in": shows whether the desktop's entry is
// there (so a user who removed it by hand sees the switch off) and adds or removes it.
class StartAtLogin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    // Why the last change did not happen; empty after one that did.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    explicit StartAtLogin(LoginItem& item, QObject* parent = nullptr);

    bool isOn() const { return m_isOn; }
    QString problem() const { return m_problem; }

    Q_INVOKABLE void setOn(bool on);
    // Reads the entry again, as when the settings are shown.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    void show(bool isOn, const QString& problem);

    LoginItem& m_item;
    bool m_isOn = false;
    QString m_problem;
};

} // namespace quillvane

#pragma once

#include "core/LoginItem.h"

#include <QString>
#include <QStringList>

namespace quillvane {

// The desktop's login start as XDG desktops read it: an entry in the
// user's autostart folder that starts the executable with its arguments. An entry that
// says Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false, is switched off.
class XdgAutostartEntry final : public LoginItem {
public:
    // folder: where the entry lives ($XDG_CONFIG_HOME/autostart by default).
    XdgAutostartEntry(QString folder, QString fileName, QString executable, QStringList arguments);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static QString defaultFolder();
    // The Exec line's value: each argument quoted where it holds a reserved character.
    static QString execLine(const QString& executable, const QStringList& arguments);

    QString path() const;
    bool isRegistered() const override;
    Result<void, LoginItemFailure> setRegistered(bool registered) override;

private:
    QString entryText() const;

    QString m_folder;
    QString m_fileName;
    QString m_executable;
    QStringList m_arguments;
};

} // namespace quillvane

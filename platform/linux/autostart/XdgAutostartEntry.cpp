#include "platform/linux/autostart/XdgAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillvane {

namespace {

// Desktop entries double-quote an argument with a reserved character and escape the
// four that stay special inside quotes; a literal percent sign is doubled in any case.
QString quotedArgument(QString argument)
{
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QRegularExpression reserved(QStringLiteral(R"([\s"'\\><~|&;$*?#()`=])"));
    if (!argument.contains(reserved) && !argument.isEmpty())
        return argument;
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The value of key in the entry's [Desktop Entry] group; empty when it has none.
QString entryValue(const QString& text, const QString& key)
{
    bool inEntryGroup = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntryGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inEntryGroup && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString folder, QString fileName, QString executable, QStringList arguments)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
{
}

QString XdgAutostartEntry::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartEntry::execLine(const QString& executable, const QStringList& arguments)
{
    QStringList words{quotedArgument(executable)};
    for (const QString& argument : arguments)
        words.append(quotedArgument(argument));
    return words.join(QLatin1Char(' '));
}

QString XdgAutostartEntry::path() const
{
    return QDir(m_folder).filePath(m_fileName);
}

bool XdgAutostartEntry::isRegistered() const
{
    QFile entry(path());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(entry.read(64 * 1024));
    return entryValue(text, QStringLiteral("Hidden")) != QStringLiteral("true")
        && entryValue(text, QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

Result<void, LoginItemFailure> XdgAutostartEntry::setRegistered(bool registered)
{
    if (!registered) {
        QFile entry(path());
        if (entry.exists() && !entry.remove())
            return LoginItemFailure{entry.errorString()};
        return {};
    }
    if (!QDir().mkpath(m_folder))
        return LoginItemFailure{QStringLiteral("%1 cannot be made").arg(m_folder)};
    QSaveFile entry(path());
    if (!entry.open(QIODevice::WriteOnly) || entry.write(entryText().toUtf8()) < 0 || !entry.commit())
        return LoginItemFailure{entry.errorString()};
    return {};
}

QString XdgAutostartEntry::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillvane\n"
                          "Comment=Offline dictation, ready in the tray\n"
                          "Exec=%1\n"
                          "Icon=app.quillvane.Quillvane\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execLine(m_executable, m_arguments));
}

} // namespace quillvane

#include "tests/support/WaylandTestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace quillvane::testing::wayland {

namespace {

constexpr int kToolTimeoutMs = 30000;

QString swaySocket()
{
    return qEnvironmentVariable("QUILLVANE_TEST_SWAYSOCK");
}

std::optional<QByteArray> swaymsg(const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SWAYSOCK"), swaySocket());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("swaymsg"), arguments);
    if (!tool.waitForFinished(kToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

std::optional<Window> focusedIn(const QJsonObject& node)
{
    if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid")))
        return Window{node.value(QStringLiteral("pid")).toInteger(), node.value(QStringLiteral("app_id")).toString(),
                      node.value(QStringLiteral("name")).toString()};
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            if (auto found = focusedIn(child.toObject()))
                return found;
        }
    }
    return std::nullopt;
}

// A sway command's words: bare when they need no quotes, else in double quotes.
QString commandLine(const QStringList& command)
{
    QStringList words{qEnvironmentVariable("QUILLVANE_TEST_SWAY_RUN")};
    for (const QString& word : command)
        words.append(word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"') : word);
    return words.join(QLatin1Char(' '));
}

} // namespace

QString unavailableReason()
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        return QStringLiteral("needs the Wayland session of tools/with-test-services.sh");
    if (!qEnvironmentVariableIsEmpty("QUILLVANE_TEST_WAYLAND_UNAVAILABLE"))
        return QStringLiteral("no Wayland test session: ") + qEnvironmentVariable("QUILLVANE_TEST_WAYLAND_UNAVAILABLE");
    if (display().isEmpty())
        return QStringLiteral("tools/with-test-services.sh started no Wayland session");
    return {};
}

QString display()
{
    return qEnvironmentVariable("QUILLVANE_TEST_WAYLAND_DISPLAY");
}

QProcessEnvironment clientEnvironment(QProcessEnvironment base)
{
    base.remove(QStringLiteral("DISPLAY"));
    base.remove(QStringLiteral("QT_QPA_PLATFORM"));
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), display());
    base.insert(QStringLiteral("SWAYSOCK"), swaySocket());
    base.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    base.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    return base;
}

bool swayCommand(const QString& command)
{
    const std::optional<QByteArray> reply = swaymsg({command});
    return reply && !reply->contains("\"success\": false");
}

QJsonObject tree()
{
    const std::optional<QByteArray> reply = swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    return reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
}

std::optional<Window> focusedWindow()
{
    return focusedIn(tree());
}

bool bindKey(const QString& key, const QStringList& pressCommand, const QStringList& releaseCommand)
{
    if (!swayCommand(QStringLiteral("bindsym --no-repeat %1 exec %2").arg(key, commandLine(pressCommand))))
        return false;
    return releaseCommand.isEmpty()
           || swayCommand(QStringLiteral("bindsym --release %1 exec %2").arg(key, commandLine(releaseCommand)));
}

bool unbindKey(const QString& key)
{
    const bool pressGone = swayCommand(QStringLiteral("unbindsym --no-repeat %1").arg(key));
    const bool releaseGone = swayCommand(QStringLiteral("unbindsym --release %1").arg(key));
    return pressGone || releaseGone;
}

bool holdKey(const QString& key, int holdMs)
{
    QProcess wtype;
    wtype.setProcessEnvironment(clientEnvironment());
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-P"), key, QStringLiteral("-s"), QString::number(holdMs),
                                          QStringLiteral("-p"), key});
    return wtype.waitForFinished(holdMs + kToolTimeoutMs) && wtype.exitStatus() == QProcess::NormalExit
           && wtype.exitCode() == 0;
}

} // namespace quillvane::testing::wayland

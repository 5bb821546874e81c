#include "app/CommandLine.h"

#include "core/Localization.h"

#include <QCommandLineParser>

namespace quillvane {

namespace {

const QStringList kPushToTalkActions{QStringLiteral("press"), QStringLiteral("release"), QStringLiteral("toggle")};
const QStringList kLongFormActions{QStringLiteral("start"), QStringLiteral("stop")};

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, localized("shell.cli_option_help")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, localized("shell.cli_option_version")};
    QCommandLineOption pushToTalk{QStringLiteral("push-to-talk"), localized("shell.cli_option_push_to_talk"),
                                  QStringLiteral("press|release|toggle")};
    QCommandLineOption longForm{QStringLiteral("long-form"), localized("shell.cli_option_long_form"),
                                QStringLiteral("start|stop")};
    QCommandLineOption startedAtLogin{QString::fromLatin1(startedAtLoginOption), localized("shell.cli_option_autostart")};

    QList<QCommandLineOption> all() const { return {help, version, pushToTalk, longForm, startedAtLogin}; }
};

CommandLine misuse(const QString& error)
{
    return {CommandLine::Action::misuse, {}, error};
}

// One command for the running instance, its action among those it takes.
CommandLine instanceCommand(const QCommandLineParser& parser, const Options& options)
{
    const bool isPushToTalk = parser.isSet(options.pushToTalk);
    if (isPushToTalk && parser.isSet(options.longForm))
        return misuse(localized("shell.cli_error_one_command"));
    const QCommandLineOption& option = isPushToTalk ? options.pushToTalk : options.longForm;
    const QStringList& actions = isPushToTalk ? kPushToTalkActions : kLongFormActions;
    const QString action = parser.value(option);
    if (!actions.contains(action))
        return misuse(localized("shell.cli_error_action").arg(option.names().constFirst(), action,
                                                              actions.join(QStringLiteral(", "))));
    return {CommandLine::Action::command, (option.names().constFirst() + QLatin1Char(' ') + action).toUtf8(), {}};
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.addOptions(options.all());
    if (!parser.parse(arguments))
        return misuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return misuse(localized("shell.cli_error_argument").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(options.help))
        return {CommandLine::Action::help, {}, {}};
    if (parser.isSet(options.version))
        return {CommandLine::Action::version, {}, {}};
    if (parser.isSet(options.pushToTalk) || parser.isSet(options.longForm))
        return instanceCommand(parser, options);
    CommandLine run;
    run.isStartedAtLogin = parser.isSet(options.startedAtLogin);
    return run;
}

QString commandLineUsage(const QString& programName)
{
    QString usage = localized("shell.cli_usage").arg(programName) + QStringLiteral("\n\n");
    for (const QCommandLineOption& option : Options().all()) {
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        const QString value = option.valueName().isEmpty() ? QString() : QLatin1Char(' ') + option.valueName();
        usage += QStringLiteral("  %1%2\n      %3\n").arg(names.join(QStringLiteral(", ")), value, option.description());
    }
    return usage;
}

} // namespace quillvane

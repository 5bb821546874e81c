#include "app/CommandLine.h"
#include "app/InstanceCommand.h"
#include "app/QuillvaneApp.h"
#include "app/QuillvaneWindows.h"
#include "app/StartupTiming.h"
#include "core/Bundle.h"
#include "core/DesktopSession.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "lifecycle/ApplicationTerminator.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "platform/linux/processes/ProcRunningProcesses.h"
#include "ui/QuickAccessibility.h"
#include "ui/SceneGraphChoice.h"
#include "updates/UpdateInstaller.h"

#include <QAccessible>
#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

namespace {

struct Outcome {
    int status = 0;
    QStringList arguments;
    std::optional<quillvane::UpdateInstallPlan> update;
};

// Qt 6.4 runs on XWayland under GNOME unless told otherwise; Quillvane is a Wayland
// client wherever the session is Wayland, and X11 only where X11 is what the session is.
// A platform the user chose stays chosen.
void chooseDisplayPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (quillvane::DesktopSession::current().isWayland)
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return arguments;
}

// What the command line asks for other than running the application: its exit status.
std::optional<int> answerCommandLine(const quillvane::CommandLine& line, int argc, char* argv[])
{
    const QString usage = quillvane::commandLineUsage(QStringLiteral("quillvane"));
    switch (line.action) {
    case quillvane::CommandLine::Action::run:
        return std::nullopt;
    case quillvane::CommandLine::Action::help:
        std::printf("%s", qPrintable(usage));
        return 0;
    case quillvane::CommandLine::Action::misuse:
        std::fprintf(stderr, "quillvane: %s\n\n%s", qPrintable(line.error), qPrintable(usage));
        return 2;
    case quillvane::CommandLine::Action::version:
    case quillvane::CommandLine::Action::command:
        break;
    }
    // The bundle is found beside the executable; no display is needed.
    QCoreApplication core(argc, argv);
    if (line.action == quillvane::CommandLine::Action::command)
        return quillvane::deliverToRunningInstance(line.instanceCommand);
    const auto version = quillvane::Bundle::main().string(QStringLiteral("CFBundleShortVersionString"));
    std::printf("Quillvane %s\n", qPrintable(version.value_or(QStringLiteral("?"))));
    return 0;
}

// The whole application, so that every service, window and the display connection are
// gone before an update swaps files and starts its new version in this process.
Outcome run(int argc, char* argv[], bool isStartedAtLogin)
{
    quillvane::markLaunch();
    chooseDisplayPlatform();
    quillvane::applySceneGraphChoice();
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quillvane"));
    // Wayland desktops tie windows to the launcher entry (resources/desktop) by this name.
    application.setDesktopFileName(QStringLiteral("app.quillvane.Quillvane"));
    application.setQuitOnLastWindowClosed(
        quillvane::QuillvaneApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());
    quillvane::reportDisabledQuickItems();

    const quillvane::Bundle& bundle = quillvane::Bundle::main();
    if (!bundle.loadError().isEmpty())
        qWarning("%s", qPrintable(bundle.loadError()));

    const auto runtime = quillvane::paths::privateRuntimeDirectory(bundle.applicationIdentifier());
    if (!runtime) {
        qCritical("Quillvane cannot start: %s.", qPrintable(runtime.error().description));
        return {1};
    }
    quillvane::ProcRunningProcesses processes;
    quillvane::QuillvaneApp root(bundle, runtime.value(), processes, quillvane::UserDefaults::standard());
    root.terminator().watchTerminationSignals();

    Outcome outcome{0, QCoreApplication::arguments()};
    {
        quillvane::QuillvaneWindows windows(root);
        if (root.isPrimary() && !(isStartedAtLogin ? windows.startInTray() : windows.showMainWindow()))
            return {1};
        outcome.status = application.exec();
        // The windows' items are torn down next, and each that hides would be reported
        // to a screen reader listening for it; Qt's bridge reads items already half
        // destroyed then and crashes the exit. The reader learns of the end when the
        // application leaves the bus.
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    }
    outcome.update = root.takeInstallPlan();
    return outcome;
}

} // namespace

int main(int argc, char* argv[])
{
    const quillvane::CommandLine line = quillvane::parseCommandLine(argumentList(argc, argv));
    if (const std::optional<int> status = answerCommandLine(line, argc, argv))
        return *status;
    const Outcome outcome = run(argc, argv, line.isStartedAtLogin);
    if (outcome.update)
        return quillvane::UpdateInstaller::complete(*outcome.update, outcome.arguments);
    return outcome.status;
}

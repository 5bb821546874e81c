#include "app/QuillvaneApp.h"
#include "app/QuillvaneWindows.h"
#include "app/StartupTiming.h"
#include "core/Bundle.h"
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

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

namespace {

struct Outcome {
    int status = 0;
    QStringList arguments;
    std::optional<quillvane::UpdateInstallPlan> update;
};

// The whole application, so that every service, window and the display connection are
// gone before an update swaps files and starts its new version in this process.
Outcome run(int argc, char* argv[])
{
    quillvane::markLaunch();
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
        const bool startedAtLogin =
            outcome.arguments.contains(QString::fromLatin1(quillvane::QuillvaneWindows::autostartArgument));
        if (root.isPrimary() && !(startedAtLogin ? windows.startInTray() : windows.showMainWindow()))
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
    const Outcome outcome = run(argc, argv);
    if (outcome.update)
        return quillvane::UpdateInstaller::complete(*outcome.update, outcome.arguments);
    return outcome.status;
}

#include "app/QuillvaneApp.h"
#include "app/QuillvaneWindows.h"
#include "core/Bundle.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "lifecycle/ApplicationTerminator.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "platform/linux/processes/ProcRunningProcesses.h"

#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quillvane"));
    // Wayland desktops tie windows to the launcher entry (resources/desktop) by this name.
    application.setDesktopFileName(QStringLiteral("app.quillvane.Quillvane"));
    application.setQuitOnLastWindowClosed(
        quillvane::QuillvaneApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());

    const quillvane::Bundle& bundle = quillvane::Bundle::main();
    if (!bundle.loadError().isEmpty())
        qWarning("%s", qPrintable(bundle.loadError()));

    const auto runtime = quillvane::paths::privateRuntimeDirectory(bundle.applicationIdentifier());
    if (!runtime) {
        qCritical("Quillvane cannot start: %s.", qPrintable(runtime.error().description));
        return 1;
    }
    quillvane::ProcRunningProcesses processes;
    quillvane::QuillvaneApp root(bundle, runtime.value(), processes, quillvane::UserDefaults::standard());
    root.terminator().watchTerminationSignals();

    quillvane::QuillvaneWindows windows(root);
    if (root.isPrimary() && !windows.showMainWindow())
        return 1;
    return application.exec();
}

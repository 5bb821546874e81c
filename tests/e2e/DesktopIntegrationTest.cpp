#include "X11Windows.h"
#include "tests/support/ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kDesktopId = QStringLiteral("app.quillvane.Quillvane");

// The keys of the [Desktop Entry] group; comments and other groups are left out.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && !line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// An Exec line of one quoted program and no arguments, as the installed entry has.
QString programOf(const QString& exec)
{
    if (exec.size() < 2 || !exec.startsWith(QLatin1Char('"')) || !exec.endsWith(QLatin1Char('"')))
        return exec;
    return exec.mid(1, exec.size() - 2);
}

} // namespace

// The prefix `cmake --install` filled (the desktop_install test) holds the launcher entry,
// its icon and metadata where desktops look; the entry's command starts the installed
// application, which finds its resources under that prefix, and its window carries the
// class the entry names, so the desktop ties the two together.
TEST(DesktopIntegration, InstalledLauncherEntryStartsTheApplication)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    const QDir prefix(QStringLiteral(QUILLVANE_INSTALL_PREFIX));
    const QString entryPath = prefix.filePath(QStringLiteral("share/applications/%1.desktop").arg(kDesktopId));
    const QHash<QString, QString> entry = desktopEntry(entryPath);
    ASSERT_FALSE(entry.isEmpty()) << entryPath.toStdString();

    const QString program = programOf(entry.value(QStringLiteral("Exec")));
    EXPECT_EQ(program.toStdString(), prefix.filePath(QStringLiteral("bin/quillvane")).toStdString());
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(entry.value(QStringLiteral("Icon"))))));
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kDesktopId))));
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/quillvane/Info.json"))));

    // A runtime folder of its own, so that no other copy of the application running for
    // another test is taken for this one's primary instance.
    const QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(program, {});
    ASSERT_TRUE(application.waitForStarted());

    const X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    std::vector<unsigned long> shown;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shown = windows.viewableWindowsOfProcess(application.processId());
        return !shown.empty();
    }, 20000)) << application.readAllStandardError().constData();
    const std::string startupClass = entry.value(QStringLiteral("StartupWMClass")).toStdString();
    for (const unsigned long window : shown)
        EXPECT_EQ(windows.windowClass(window).toStdString(), startupClass);

    quillvane::testing::signalProcess(application, SIGTERM);
    ASSERT_TRUE(application.waitForFinished(20000));
    EXPECT_EQ(application.exitCode(), 0);
    const QByteArray errors = application.readAllStandardError();
    EXPECT_FALSE(errors.contains("The application information")) << errors.constData();
}

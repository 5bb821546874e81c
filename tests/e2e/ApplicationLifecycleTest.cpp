#include "tests/e2e/X11Windows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kTitle = QStringLiteral("Quillvane");

QProcess* startApplication(QObject* parent)
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillvane.lifecycle.debug=true"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(QUILLVANE_BINARY), {});
    return process;
}

} // namespace

// Drives the built application as a person would: it opens its window, a second
// launch hands over to it and quits, closing the window keeps it running, and a
// quit request ends it cleanly.
TEST(ApplicationLifecycleTest, SingleInstanceWindowAndQuit)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    const X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QObject owner;

    QProcess* primary = startApplication(&owner);
    ASSERT_TRUE(primary->waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.viewableWindowsTitled(kTitle).size() == 1; }, 20000))
        << primary->readAllStandardError().constData();

    QFile lock(QDir(runtime).filePath(QStringLiteral("app.quillvane.mac.instance.lock")));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll(), QByteArray::number(primary->processId()) + '\n');

    QProcess* secondary = startApplication(&owner);
    ASSERT_TRUE(secondary->waitForFinished(20000));
    EXPECT_EQ(secondary->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(secondary->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return primary->readAllStandardError().contains("activation request received");
    }, 10000));
    EXPECT_EQ(windows.viewableWindowsTitled(kTitle).size(), 1u);

    windows.requestClose(windows.viewableWindowsTitled(kTitle).front());
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.viewableWindowsTitled(kTitle).empty(); }, 10000));
    EXPECT_FALSE(primary->waitForFinished(1000)) << "closing the window quit the application";

    // Launching again brings the closed window back.
    QProcess* third = startApplication(&owner);
    ASSERT_TRUE(third->waitForFinished(20000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.viewableWindowsTitled(kTitle).size() == 1; }, 10000));

    ::kill(static_cast<pid_t>(primary->processId()), SIGTERM);
    ASSERT_TRUE(primary->waitForFinished(20000));
    EXPECT_EQ(primary->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(primary->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QDir(runtime).filePath(
        QStringLiteral("app.quillvane.mac.activate.%1").arg(primary->processId()))));
}

#include "core/UserDefaults.h"
#include "history/TranscriptHistoryStore.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/KeyringControl.h"
#include "tests/support/ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

const QString kTitle = QStringLiteral("Quillvane");

QProcess* startApplication(QObject* parent)
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quillvane.lifecycle.debug=true;quillvane.history.debug=true"));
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

    quillvane::testing::signalProcess(*primary, SIGTERM);
    ASSERT_TRUE(primary->waitForFinished(20000));
    EXPECT_EQ(primary->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(primary->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QDir(runtime).filePath(
        QStringLiteral("app.quillvane.mac.activate.%1").arg(primary->processId()))));
}

// Copies launched together, as a double-click or autostart plus a click does: one keeps
// running and hears every other, which hand over and quit.
TEST(ApplicationLifecycleTest, CopiesStartedTogetherLeaveOneRunning)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    for (const auto& [copies, rounds] : {std::pair{2, 3}, std::pair{4, 2}}) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(testing::Message() << copies << " copies, round " << round);
            QObject owner;
            QList<QProcess*> started;
            for (int index = 0; index < copies; ++index)
                started.append(startApplication(&owner));
            for (QProcess* process : started)
                ASSERT_TRUE(process->waitForStarted());

            const auto finished = [&] {
                return std::count_if(started.begin(), started.end(),
                                     [](QProcess* process) { return process->state() == QProcess::NotRunning; });
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished() >= copies - 1; }, 20000));
            QList<QProcess*> survivors;
            for (QProcess* process : started) {
                if (process->state() != QProcess::NotRunning) {
                    survivors.append(process);
                    continue;
                }
                EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(process->exitCode(), 0);
            }
            ASSERT_EQ(survivors.size(), 1);
            QProcess* primary = survivors.first();
            QByteArray log;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                log += primary->readAllStandardError();
                return log.count("activation request received") == copies - 1;
            }, 10000)) << log.constData();
            ASSERT_EQ(primary->state(), QProcess::Running) << "the copy that heard the others quit";

            quillvane::testing::signalProcess(*primary, SIGTERM);
            ASSERT_TRUE(primary->waitForFinished(20000));
            EXPECT_EQ(primary->exitCode(), 0);
        }
    }
}

// The application's history with one record, its key in the session keyring.
void saveAHistory()
{
    quillvane::HistoryStoreEnvironment environment;
    environment.secretStore = std::make_shared<quillvane::LibsecretSecretStore>();
    environment.keyService = QStringLiteral("app.quillvane.mac");
    quillvane::UserDefaults defaults(QDir::temp().filePath(QStringLiteral("quillvane-e2e-defaults.json")));
    quillvane::TranscriptHistoryStore store(defaults, environment);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isUsable(); }, 10000)) << store.errorMessage().toStdString();
    ASSERT_TRUE(store.saveTranscript(QStringLiteral("kept in the keyring's care"),
                                     quillvane::TranscriptSource::pushToTalk));
}

// A start with the keyring locked, as after a login without the keyring's password: the
// window and a second launch's hand-over do not wait for the keyring, the history
// waits locked, and unlocking the keyring brings it in.
TEST(ApplicationLifecycleTest, ALockedKeyringHoldsUpNeitherTheWindowNorASecondLaunch)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    const X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    saveAHistory();
    ASSERT_EQ(quillvane::test::lockLoginCollection(), QString());
    const auto unlockAtTheEnd = qScopeGuard([] {
        if (quillvane::test::isLoginCollectionLocked())
            quillvane::test::unlockLoginCollection();
    });

    QObject owner;
    QProcess* primary = startApplication(&owner);
    QByteArray log;
    const auto logged = [&](const char* line) {
        log += primary->readAllStandardError();
        return log.contains(line);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.viewableWindowsTitled(kTitle).size() == 1; }, 20000))
        << primary->readAllStandardError().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("history locked"); }, 10000)) << log.constData();

    QProcess* secondary = startApplication(&owner);
    ASSERT_TRUE(secondary->waitForFinished(20000));
    EXPECT_EQ(secondary->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("activation request received"); }, 10000)) << log.constData();

    ASSERT_EQ(quillvane::test::unlockLoginCollection(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("history usable"); }, 10000)) << log.constData();

    quillvane::testing::signalProcess(*primary, SIGTERM);
    ASSERT_TRUE(primary->waitForFinished(20000));
    EXPECT_EQ(primary->exitCode(), 0);
}

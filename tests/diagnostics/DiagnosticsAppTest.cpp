#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

const QByteArray kUserCanary = "canaryuserK8W";
const QByteArray kInstallCanary = "CanaryInstallFolderP2";
const QByteArray kEnvironmentCanary = "EnvironmentCanaryT5";
const QString kCrashPath = QStringLiteral("/api/" QUILLVANE_CRASH_PROJECT "/envelope/");

void writeJson(const QString& path, const QJsonObject& object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(object).toJson());
}

// Whether the process has its own handler for the signal (/proc/<pid>/status, SigCgt).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The built application, installed into a folder whose name must not travel, with its
// own bundle, settings, caches and runtime folder, and diagnostics pointed at the local
// server through the test endpoints file.
class DiagnosticsAppTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        const QString bin = scratch.filePath(QString::fromLatin1(kInstallCanary) + QStringLiteral("/bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        application = bin + QStringLiteral("/quillvane");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLVANE_BINARY), application));
        bundle = scratch.filePath(QStringLiteral("bundle"));
        writeJson(bundle + QStringLiteral("/Info.json"),
                  {{"CFBundleIdentifier", "app.quillvane.mac"},
                   {"CFBundleShortVersionString", "0.1.0"},
                   {"CFBundleVersion", "1"},
                   {"QuillvaneSentryReportingReady", "YES"},
                   {"QuillvaneSentryDSN", QStringLiteral("https://0123abcd@127.0.0.1:%1/" QUILLVANE_CRASH_PROJECT)
                                              .arg(server.origin().port())}});
        writeJson(bundle + QStringLiteral("/TestEndpoints.json"),
                  {{"usage", server.origin().toString()},
                   {"crash", server.origin().toString()},
                   {"certificateAuthority", server.authorityPath()}});
        runtime = scratch.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        storage = scratch.filePath(QStringLiteral("cache/app.quillvane.mac/CrashDiagnostics-v1"));
    }

    void chooseCrashReports(bool enabled)
    {
        writeJson(scratch.filePath(QStringLiteral("config/Quillvane/defaults.json")),
                  {{"diagnostics.sentry.crashReportsOptIn.v1", enabled}});
    }

    std::unique_ptr<QProcess> start()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUILLVANE_BUNDLE_DIR", bundle);
        environment.insert("HOME", scratch.filePath(QStringLiteral("home/") + QString::fromLatin1(kUserCanary)));
        environment.insert("USER", QString::fromLatin1(kUserCanary));
        environment.insert("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")));
        environment.insert("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")));
        environment.insert("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("QUILLVANE_SECRET_SETTING", QString::fromLatin1(kEnvironmentCanary));
        // No window on the shared display: other tests count the windows there.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(application, {});
        return process;
    }

    QStringList storedReports() const
    {
        return QDir(storage).entryList({QStringLiteral("*.qvcrash")}, QDir::Files);
    }

    // Crashes the running application's main thread with a real signal once its handlers are in place.
    void crash(QProcess& process, int signal)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return catches(process.processId(), SIGSEGV) && catches(process.processId(), SIGABRT); }, 30000))
            << "crash reporting did not start";
        quillvane::testing::signalMainThread(process, signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), signal);
    }

    QTemporaryDir scratch;
    HttpsTestServer server;
    QString application;
    QString bundle;
    QString runtime;
    QString storage;
};

} // namespace

TEST_F(DiagnosticsAppTest, CrashesAreReportedAtTheNextStartOnlyWithConsent)
{
    chooseCrashReports(true);
    auto first = start();
    crash(*first, SIGSEGV);
    ASSERT_EQ(storedReports().size(), 1);
    struct stat folder = {};
    ::stat(QFile::encodeName(storage).constData(), &folder);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    auto second = start();
    ASSERT_TRUE(server.waitFor([&] { return server.requestsTo(kCrashPath).size() == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedReports().isEmpty(); }, 10000));
    const QList<QByteArray> lines = server.requestsTo(kCrashPath).first().body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject event = QJsonDocument::fromJson(lines.at(2)).object();
    const QJsonObject exception = event.value("exception").toObject().value("values").toArray().first().toObject();
    EXPECT_EQ(exception.value("type"), "SIGSEGV");
    EXPECT_EQ(event.value("debug_meta").toObject().value("images").toArray().first().toObject().value("code_file"),
              "quillvane");
    EXPECT_EQ(event.value("release"), "app.quillvane.mac@0.1.0+1");

    crash(*second, SIGABRT);
    ASSERT_EQ(storedReports().size(), 1);

    // Consent withdrawn before the next start: nothing connects and the report goes.
    chooseCrashReports(false);
    const int connections = server.connectionCount();
    auto third = start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(storage); }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(server.connectionCount(), connections);
    EXPECT_FALSE(catches(third->processId(), SIGSEGV));
    quillvane::testing::signalProcess(*third, SIGTERM);
    ASSERT_TRUE(third->waitForFinished(30000));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);

    const QByteArray received = server.everythingReceived();
    for (const QByteArray& canary : {kUserCanary, kInstallCanary, kEnvironmentCanary, QFile::encodeName(scratch.path())})
        EXPECT_FALSE(received.contains(canary)) << canary.constData();
}

#include "diagnostics/SentryCrashReporting.h"

#include "core/UserDefaults.h"
#include "diagnostics/crash/CrashHandler.h"
#include "diagnostics/crash/CrashReport.h"
#include "diagnostics/crash/ExecutableImage.h"
#include "tests/diagnostics/DiagnosticsTestSupport.h"
#include "tests/support/HttpsServerTest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace quillvane;

namespace {

// What must never reach the server, planted where a crash report could find it.
const QByteArray kTextCanary = "TranscriptCanary4711";
const QByteArray kUserCanary = "canaryuserQ3Z";
const QByteArray kInstallCanary = "CanaryInstallPath7Q";
const QByteArray kEnvironmentCanary = "EnvironmentCanary9X";
const QString kEnvelopePath = QStringLiteral("/api/42/envelope/");

struct Exit {
    QProcess::ExitStatus status;
    int code;
};

mode_t permissions(const QString& path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

QJsonObject eventOf(const HttpsTestServer::Request& request)
{
    const QList<QByteArray> lines = request.body.split('\n');
    return lines.size() > 2 ? QJsonDocument::fromJson(lines.at(2)).object() : QJsonObject();
}

QJsonObject exceptionOf(const QJsonObject& event)
{
    return event.value("exception").toObject().value("values").toArray().first().toObject();
}

QJsonArray framesOf(const QJsonObject& event)
{
    return exceptionOf(event).value("stacktrace").toObject().value("frames").toArray();
}

class CrashReportingTest : public HttpsServerTest {
protected:

    void SetUp() override
    {
        HttpsServerTest::SetUp();
        bundle = makeBundle(scratch, info());
        // The helper runs from a folder whose name must not travel, as an install path.
        const QString installed = scratch.filePath(QString::fromLatin1(kInstallCanary) + QStringLiteral("/bin"));
        ASSERT_TRUE(QDir().mkpath(installed));
        helper = installed + QStringLiteral("/crash_helper");
        ASSERT_TRUE(QFile::copy(QStringLiteral(CRASH_HELPER), helper));
        home = scratch.filePath(QStringLiteral("home/") + QString::fromLatin1(kUserCanary));
        ASSERT_TRUE(QDir().mkpath(home));
        storage = scratch.filePath(QStringLiteral("cache/app.quillvane.mac/CrashDiagnostics-v1"));
    }

    QJsonObject info() const
    {
        return {{"CFBundleShortVersionString", "0.1.0"},
                {"CFBundleVersion", "7"},
                {"QuillvaneSentryReportingReady", "YES"},
                {"QuillvaneSentryDSN", QStringLiteral("https://0123abcd@127.0.0.1:%1/42").arg(server->origin().port())}};
    }

    Exit runHelper(bool consent, const QString& crash, const QString& authority = QString())
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("USER", QString::fromLatin1(kUserCanary));
        environment.insert("QUILLVANE_SECRET_SETTING", QString::fromLatin1(kEnvironmentCanary));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(helper, {"--info", bundle->infoPath(), "--defaults", scratch.filePath("defaults.json"),
                               "--storage", storage, "--origin", server->origin().toString(), "--authority",
                               authority.isEmpty() ? server->authorityPath() : authority, "--consent",
                               consent ? "on" : "off", "--crash", crash, "--canary", QString::fromLatin1(kTextCanary)});
        // Generous: a loaded machine may take a while to write a core.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the helper did not finish";
        }
        return {process.exitStatus(), process.exitCode()};
    }

    QStringList storedReports() const
    {
        return QDir(storage).entryList({QStringLiteral("*.qvcrash")}, QDir::Files, QDir::Name);
    }

    qsizetype uploads() const { return server->requestsTo(kEnvelopePath).size(); }

    void expectNoCanaries() const
    {
        const QByteArray received = server->everythingReceived();
        for (const QByteArray& canary : {kTextCanary, kUserCanary, kInstallCanary, kEnvironmentCanary,
                                         QFile::encodeName(scratch.path())})
            EXPECT_FALSE(received.contains(canary)) << canary.constData();
    }

    QTemporaryDir scratch;
    std::unique_ptr<Bundle> bundle;
    QString helper;
    QString home;
    QString storage;
};

} // namespace

TEST_F(CrashReportingTest, EachCrashLeavesOneReportThatTheNextStartUploadsOnce)
{
    struct Case {
        const char* crash;
        int signal;
        const char* crashSite;
    };
    for (const Case& testCase : {Case{"null", SIGSEGV, "_ZN9quillvane9crashtest15dereferenceNullEv"},
                                 Case{"abort", SIGABRT, "_ZN9quillvane9crashtest8abortNowEv"},
                                 Case{"overflow", SIGSEGV, "_ZN9quillvane9crashtest13overflowStackEi"}}) {
        SCOPED_TRACE(testCase.crash);
        const qsizetype before = uploads();
        const Exit crashed = runHelper(true, testCase.crash);
        EXPECT_EQ(crashed.status, QProcess::CrashExit);
        EXPECT_EQ(crashed.code, testCase.signal);
        EXPECT_EQ(permissions(storage), mode_t(0700));
        const QStringList reports = storedReports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(permissions(storage + QLatin1Char('/') + reports.first()), mode_t(0600));
        EXPECT_EQ(QDir(storage).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
        EXPECT_EQ(uploads(), before);

        const Exit next = runHelper(true, "none");
        EXPECT_EQ(next.status, QProcess::NormalExit);
        EXPECT_EQ(next.code, 0);
        ASSERT_TRUE(server->waitFor([&] { return uploads() == before + 1; }));
        EXPECT_TRUE(storedReports().isEmpty());

        const QJsonObject event = eventOf(server->requestsTo(kEnvelopePath).last());
        const QJsonObject exception = exceptionOf(event);
        EXPECT_EQ(exception.value("type").toString(), testCase.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT");
        EXPECT_EQ(exception.value("mechanism").toObject().value("meta").toObject().value("signal").toObject()
                      .value("number").toInt(), testCase.signal);
        const QJsonArray frames = framesOf(event);
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_LE(frames.size(), 40);
        EXPECT_EQ(frames.last().toObject().value("function").toString(), QString::fromLatin1(testCase.crashSite));
        for (const QJsonValue& frame : frames)
            EXPECT_TRUE(frame.toObject().value("instruction_addr").toString().startsWith("0x1000"));
        const QJsonObject image = event.value("debug_meta").toObject().value("images").toArray().first().toObject();
        EXPECT_EQ(image.value("code_file"), "quillvane");
        EXPECT_EQ(image.value("image_addr"), "0x100000000");
        EXPECT_EQ(event.value("contexts").toObject().value("os").toObject().value("name"), "Linux");
        EXPECT_EQ(event.value("release"), "app.quillvane.mac@0.1.0+7");

        // Uploaded once: the start after that finds nothing to send.
        EXPECT_EQ(runHelper(true, "none").code, 0);
        QTest::qWait(200);
        EXPECT_EQ(uploads(), before + 1);
    }
    expectNoCanaries();
}

TEST_F(CrashReportingTest, WithoutConsentNothingConnectsAndTheReportsAreGone)
{
    runHelper(true, "abort");
    ASSERT_EQ(storedReports().size(), 1);
    const int connections = server->connectionCount();
    const Exit withdrawn = runHelper(false, "none");
    EXPECT_EQ(withdrawn.code, 0);
    EXPECT_FALSE(QFileInfo::exists(storage));
    QTest::qWait(200);
    EXPECT_EQ(server->connectionCount(), connections);
}

TEST_F(CrashReportingTest, FiveCrashesKeepTheNewestThree)
{
    // The service refuses for now, so every report stays for a later start.
    server->addRule({{"path", kEnvelopePath}, {"action", "status"}, {"status", 503}});
    QStringList newest;
    for (int crash = 0; crash < 5; ++crash) {
        const QStringList before = storedReports();
        runHelper(true, "abort");
        const QStringList after = storedReports();
        ASSERT_LE(after.size(), 3);
        for (const QString& name : after) {
            if (!before.contains(name))
                newest.append(name);
        }
    }
    ASSERT_EQ(newest.size(), 5);
    EXPECT_EQ(storedReports(), newest.mid(2));

    server->clearRules();
    const qsizetype before = uploads();
    EXPECT_EQ(runHelper(true, "none").code, 0);
    EXPECT_TRUE(server->waitFor([&] { return uploads() == before + 3; }));
    EXPECT_TRUE(storedReports().isEmpty());
}

// However the service misbehaves, the report waits for a later start; only a purge
// deletes it.
TEST_F(CrashReportingTest, AFailedUploadKeepsTheReport)
{
    runHelper(true, "null");
    ASSERT_EQ(storedReports().size(), 1);
    const QString report = storedReports().first();
    for (const QJsonObject& rule : {QJsonObject{{"action", "redirect"}, {"status", 302}, {"location", "/elsewhere"}},
                                    QJsonObject{{"action", "status"}, {"status", 500}},
                                    QJsonObject{{"action", "drop"}},
                                    QJsonObject{{"action", "huge"}, {"bytes", 16 * 1024 * 1024}}}) {
        SCOPED_TRACE(rule.value("action").toString().toStdString());
        QJsonObject pathRule = rule;
        pathRule.insert("path", kEnvelopePath);
        server->addRule(pathRule);
        const qsizetype before = uploads();
        EXPECT_EQ(runHelper(true, "none").code, 0);
        EXPECT_TRUE(server->waitFor([&] { return uploads() > before; }));
        EXPECT_EQ(storedReports(), QStringList{report});
        server->clearRules();
    }
    EXPECT_TRUE(server->requestsTo("/elsewhere").isEmpty());

    const int tlsFailures = server->tlsFailureCount();
    const QString stranger = scratch.filePath(QStringLiteral("stranger.pem"));
    ASSERT_TRUE(QFile::copy(QFileInfo(server->authorityPath()).dir().filePath("other-ca.pem"), stranger));
    EXPECT_EQ(runHelper(true, "none", stranger).code, 0);
    EXPECT_TRUE(server->waitFor([&] { return server->tlsFailureCount() > tlsFailures; }));
    EXPECT_EQ(storedReports(), QStringList{report});

    const qsizetype before = uploads();
    EXPECT_EQ(runHelper(true, "none").code, 0);
    EXPECT_TRUE(server->waitFor([&] { return uploads() == before + 1; }));
    EXPECT_TRUE(storedReports().isEmpty());
}

// In this process: the handlers exist exactly while started.
TEST_F(CrashReportingTest, ASymbolicLinkInPlaceOfTheFolderMakesCrashReportsUnavailable)
{
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QFile precious(elsewhere + QStringLiteral("/precious.txt"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storage).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, storage));

    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    SentryCrashReporting reporting(*bundle, defaults,
                                   {storage, {server->origin(), server->trustedAuthorities()}, "42",
                                    QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(reporting.isAvailable());
    reporting.apply(true);
    EXPECT_FALSE(reporting.isStarted());
    EXPECT_FALSE(reporting.isAvailable());
    EXPECT_FALSE(crash::CrashHandler::isInstalled());
    EXPECT_TRUE(precious.exists());

    reporting.apply(false);
    EXPECT_FALSE(QFileInfo(storage).isSymLink());
    EXPECT_TRUE(precious.exists());
    EXPECT_TRUE(reporting.isAvailable());
}

TEST_F(CrashReportingTest, WithdrawalCancelsTheUploadInFlightRemovesTheHandlersAndPurges)
{
    ASSERT_TRUE(QDir().mkpath(storage));
    const crash::ExecutableImage image = crash::ExecutableImage::current();
    const std::uintptr_t frames[] = {image.start + 0x100};
    char report[1024];
    const std::size_t length = crash::formatCrashReport(
        {SIGSEGV, 1, 1700000000, image.buildId.c_str(), image.start, image.size, frames, 1}, report, sizeof report);
    QFile file(storage + QStringLiteral("/crash-00000000001700000000-000000000-1.qvcrash"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(report, qsizetype(length));
    file.close();

    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
    server->addRule({{"path", kEnvelopePath}, {"action", "stall"}});
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.json")));
    SentryCrashReporting reporting(*bundle, defaults,
                                   {storage, {server->origin(), server->trustedAuthorities()}, "42",
                                    QCoreApplication::applicationFilePath()});
    QSignalSpy finished(&reporting, &SentryCrashReporting::uploadsFinished);
    const qsizetype uploadsBefore = uploads();
    const int closedBefore = server->clientClosedCount();
    reporting.apply(true);
    ASSERT_TRUE(reporting.isStarted());
    struct sigaction started = {};
    sigaction(SIGSEGV, nullptr, &started);
    EXPECT_TRUE(started.sa_flags & SA_ONSTACK);
    ASSERT_TRUE(server->waitFor([&] { return uploads() == uploadsBefore + 1; }));

    reporting.apply(false);
    EXPECT_TRUE(server->waitFor([&] { return server->clientClosedCount() == closedBefore + 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(storage));
    EXPECT_FALSE(crash::CrashHandler::isInstalled());
    struct sigaction stopped = {};
    sigaction(SIGSEGV, nullptr, &stopped);
    EXPECT_EQ(stopped.sa_handler, before.sa_handler);
    EXPECT_EQ(defaults.boolValue(SentryCrashReporting::purgeRequiredKey), true);
}

#include "updates/SoftwareUpdater.h"

#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "tests/support/HttpsServerTest.h"
#include "tests/updates/UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::test;
using namespace std::chrono_literals;

namespace {

using State = SoftwareUpdater::State;

class RecordingDelegate : public SoftwareUpdaterDelegate {
public:
    Result<void, UpdateError> mayPerformUpdateCheck(bool) override { return {}; }
    bool shouldPostponeRelaunch(std::function<void()> resume) override
    {
        this->resume = std::move(resume);
        return postpones;
    }
    void willInstallUpdate() override { journal << "will install"; }
    void willRelaunchApplication() override { journal << "will relaunch"; }
    void didAbort(UpdateError error) override { aborts << error; }

    bool postpones = false;
    std::function<void()> resume;
    QStringList journal;
    QList<UpdateError> aborts;
};

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray infoJson(const char* version, const char* build)
{
    return QJsonDocument(QJsonObject{{"CFBundleIdentifier", "app.quillvane.mac"},
                                     {"CFBundleShortVersionString", version},
                                     {"CFBundleVersion", build}})
        .toJson();
}

class SoftwareUpdaterTest : public HttpsServerTest {
protected:
    void SetUp() override
    {
        HttpsServerTest::SetUp();
        key = TestSigningKey::generate(scratch.path());
        writeFile(root.filePath("bin/quillvane"), "version 1.0.0");
        writeFile(root.filePath("share/quillvane/Info.json"), infoJson("1.0.0", "1"));
        writeFile(root.filePath("share/quillvane/Models/ggml-base.bin"), "a model the user placed here");
    }

    SoftwareUpdaterSetup setup(NetworkLimits feedLimits = {2s, 5s, 1024 * 1024},
                               NetworkLimits downloadLimits = {2s, 10s, 0}) const
    {
        SoftwareUpdaterSetup result;
        result.feedUrl = QUrl(server->origin().toString() + QStringLiteral("/linux/feed.json"));
        result.publicKey = key.publicKey;
        result.runningVersion = QStringLiteral("1.0.0");
        result.runningBuild = QStringLiteral("1");
        result.architecture = QSysInfo::buildCpuArchitecture();
        result.installRoot = root.path();
        result.workDirectory = scratch.filePath(QStringLiteral("cache/Updates"));
        result.trust = EndpointTrust::withLoopbackAuthority(server->trustedAuthorities());
        result.feedLimits = feedLimits;
        result.downloadLimits = downloadLimits;
        return result;
    }

    // An archive of the new build, its file, and the signed feed offering it.
    QByteArray archive(const char* version = "1.1.0", const char* build = "2", QList<TarEntry> extra = {}) const
    {
        QList<TarEntry> entries{{"bin/quillvane", QByteArray("version ") + version, TarEntry::Kind::file, 0755},
                                {"share/quillvane/Info.json", infoJson(version, build)}};
        entries += extra;
        return tarArchive(entries, true);
    }

    QByteArray feed(const QByteArray& archiveBytes, qint64 sequence = 5, const char* version = "1.1.0",
                    const char* build = "2", qint64 length = -1) const
    {
        const QJsonObject item{{"version", version},
                               {"build", build},
                               {"architecture", QSysInfo::buildCpuArchitecture()},
                               {"url", server->origin().toString() + "/downloads/quillvane.tar.xz"},
                               {"length", double(length < 0 ? archiveBytes.size() : length)},
                               {"signature", QString::fromLatin1(key.sign(archiveBytes).toBase64())},
                               {"notes", "Faster start.\n<b>Not markup.</b>"}};
        return QJsonDocument(QJsonObject{{"sequence", double(sequence)}, {"items", QJsonArray{item}}})
            .toJson(QJsonDocument::Compact);
    }

    // Serves the feed, its signature and the archive as given.
    void serve(const QByteArray& feedBytes, const QByteArray& signature, const QByteArray& archiveBytes)
    {
        const auto file = [&](const char* name, const QByteArray& bytes) {
            const QString path = scratch.filePath(QLatin1String(name));
            writeFile(path, bytes);
            return path;
        };
        // Rules match by prefix, newest first: the signature's rule goes after the feed's.
        server->addRule({{"path", "/linux/feed.json"}, {"file", file("served.json", feedBytes)}});
        server->addRule({{"path", "/linux/feed.json.sig"}, {"file", file("served.sig", signature)}});
        server->addRule({{"path", "/downloads/"}, {"file", file("served.tar.xz", archiveBytes)}});
    }

    void serveSigned(const QByteArray& archiveBytes, const QByteArray& feedBytes)
    {
        serve(feedBytes, key.sign(feedBytes), archiveBytes);
    }

    // Runs a check, and the download when something is offered, to where it stops.
    State runToRest(SoftwareUpdater& updater)
    {
        updater.checkForUpdates();
        const auto resting = [&] {
            const State state = updater.state();
            return state != State::Checking && state != State::Downloading;
        };
        EXPECT_TRUE(QTest::qWaitFor(resting, 30000));
        if (updater.state() == State::Found) {
            updater.installUpdate();
            EXPECT_TRUE(QTest::qWaitFor(resting, 30000));
        }
        return updater.state();
    }

    QTemporaryDir scratch;
    QTemporaryDir root;
    TestSigningKey key;
    UserDefaults defaults{scratch.filePath(QStringLiteral("defaults.json"))};
    RecordingDelegate delegate;
    int quitRequests = 0;
};

} // namespace

// Found with its notes, downloaded with progress, checked, unpacked, and swapped in only
// when the application quits for the relaunch.
TEST_F(SoftwareUpdaterTest, ASignedNewerBuildIsInstalledAtTheQuit)
{
    const QByteArray bytes = archive();
    serveSigned(bytes, feed(bytes));
    SoftwareUpdater updater(setup(), defaults, delegate, [this] { ++quitRequests; });
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.startUpdater();
    ASSERT_TRUE(updater.canCheckForUpdates());
    const auto before = snapshotTree(root.path());

    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.state() == State::Found; }, 30000)) << updater.errorMessage().toStdString();
    EXPECT_EQ(updater.offeredVersion(), "1.1.0");
    EXPECT_EQ(updater.releaseNotes(), "Faster start.\n<b>Not markup.</b>");
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_EQ(defaults.integerValue(SoftwareUpdater::sequenceKey), 5);

    updater.installUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.state() == State::Ready; }, 30000)) << updater.errorMessage().toStdString();
    EXPECT_EQ(updater.receivedBytes(), bytes.size());
    EXPECT_EQ(snapshotTree(root.path()), before) << "nothing changes before the relaunch";
    EXPECT_TRUE(updater.takeInstallPlan() == std::nullopt);

    updater.installAndRelaunch();
    EXPECT_EQ(delegate.journal, QStringList({"will install", "will relaunch"}));
    EXPECT_EQ(updater.state(), State::Installing);
    EXPECT_EQ(quitRequests, 1);
    auto plan = updater.takeInstallPlan();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->relaunches);
    ASSERT_TRUE(UpdateInstaller().swapIn(*plan));
    QFile binary(root.filePath("bin/quillvane"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    EXPECT_EQ(binary.readAll(), "version 1.1.0");
    EXPECT_TRUE(QFile::exists(root.filePath("share/quillvane/Models/ggml-base.bin")));
    const QList<HttpsTestServer::Request> downloads = server->requestsTo("/downloads/");
    ASSERT_FALSE(downloads.isEmpty());
    EXPECT_EQ(downloads.last().method, "GET");
}

TEST_F(SoftwareUpdaterTest, APostponedRelaunchWaitsForItsContinuation)
{
    const QByteArray bytes = archive();
    serveSigned(bytes, feed(bytes));
    SoftwareUpdater updater(setup(), defaults, delegate, [this] { ++quitRequests; });
    updater.startUpdater();
    ASSERT_EQ(runToRest(updater), State::Ready);
    delegate.postpones = true;
    updater.installAndRelaunch();
    EXPECT_EQ(updater.state(), State::Postponed);
    EXPECT_EQ(quitRequests, 0);
    EXPECT_FALSE(updater.takeInstallPlan());
    delegate.resume();
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(updater.takeInstallPlan());
}

// Every refusal leaves the install folder byte-identical, its downloads gone, and says
// why in words.
TEST_F(SoftwareUpdaterTest, EveryRefusedUpdateLeavesTheTreeAsItWas)
{
    const QByteArray good = archive();
    QByteArray tamperedArchive = good;
    tamperedArchive[tamperedArchive.size() / 2] = char(tamperedArchive[tamperedArchive.size() / 2] ^ 0x20);
    const QByteArray goodFeed = feed(good);
    QByteArray tamperedFeed = goodFeed;
    tamperedFeed.replace("Faster", "Slower");
    QByteArray tamperedSignature = key.sign(goodFeed);
    tamperedSignature[0] = char(tamperedSignature[0] ^ 0x01);
    const QByteArray unsafe = archive("1.1.0", "2", {{"share/link", {}, TarEntry::Kind::symlink, 0777, "/etc"}});
    const QByteArray otherVersion = archive("1.0.5", "2");
    const QByteArray older = archive("0.9.0", "9");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        State state;
        const char* errorKey;
    };
    const Case cases[] = {
        {"tampered feed", [&] { serve(tamperedFeed, key.sign(goodFeed), good); }, State::Failed, "updates.error_feed_signature"},
        {"tampered signature", [&] { serve(goodFeed, tamperedSignature, good); }, State::Failed, "updates.error_feed_signature"},
        {"tampered download", [&] { serveSigned(tamperedArchive, feed(good)); }, State::Failed, "updates.error_archive_signature"},
        {"truncated download", [&] { serveSigned(good.left(good.size() - 10), feed(good)); }, State::Failed, "updates.error_download_length"},
        {"download longer than signed", [&] { serveSigned(good + "x", feed(good)); }, State::Failed, "updates.error_download_length"},
        {"download cut off",
         [&] {
             serveSigned(good, feed(good));
             server->addRule({{"path", "/downloads/"},
                              {"action", "malformed"},
                              {"raw", QString("HTTP/1.1 200 OK\r\nContent-Length: %1\r\n\r\nxz").arg(good.size())}});
         },
         State::Failed, "updates.error_download"},
        {"stalled feed", [&] { server->addRule({{"path", "/linux/"}, {"action", "stall"}}); }, State::Failed, "updates.error_feed_unavailable"},
        {"stalled download",
         [&] {
             serveSigned(good, feed(good));
             server->addRule({{"path", "/downloads/"}, {"action", "stall"}});
         },
         State::Failed, "updates.error_download"},
        {"redirected feed",
         [&] { server->addRule({{"path", "/linux/"}, {"action", "redirect"}, {"location", "/elsewhere"}}); },
         State::Failed, "updates.error_feed_unavailable"},
        {"huge feed", [&] { server->addRule({{"path", "/linux/"}, {"action", "huge"}, {"bytes", 8 * 1024 * 1024}}); },
         State::Failed, "updates.error_feed_unavailable"},
        {"unsafe archive", [&] { serveSigned(unsafe, feed(unsafe)); }, State::Failed, "updates.error_archive_unsafe"},
        {"archive of another version", [&] { serveSigned(otherVersion, feed(otherVersion)); }, State::Failed,
         "updates.error_archive_version"},
        {"downgrade", [&] { serveSigned(older, feed(older, 6, "0.9.0", "9")); }, State::UpToDate, nullptr},
        {"replayed older feed",
         [&] {
             defaults.setInteger(SoftwareUpdater::sequenceKey, 9);
             serveSigned(good, feed(good, 8));
         },
         State::Failed, "updates.error_feed_replayed"},
    };
    const auto before = snapshotTree(root.path());
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server->clearRules();
        defaults.remove(SoftwareUpdater::sequenceKey);
        testCase.arrange();
        SoftwareUpdater updater(setup({1s, 5s, 1024 * 1024}, {1s, 10s, 0}), defaults, delegate, [this] { ++quitRequests; });
        updater.startUpdater();
        EXPECT_EQ(runToRest(updater), testCase.state);
        if (testCase.errorKey) {
            EXPECT_EQ(updater.errorMessage(), localized(testCase.errorKey));
        }
        EXPECT_EQ(snapshotTree(root.path()), before);
        EXPECT_TRUE(QDir(setup().workDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        EXPECT_FALSE(updater.takeInstallPlan());
        EXPECT_TRUE(updater.canCheckForUpdates());
    }
    EXPECT_TRUE(server->requestsTo("/elsewhere").isEmpty());
    EXPECT_EQ(quitRequests, 0);
}

TEST_F(SoftwareUpdaterTest, NoServerAndAnUnchangeableFolderAreRefusedWithoutInstalling)
{
    QTcpServer placeholder;
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost));
    SoftwareUpdaterSetup down = setup();
    down.feedUrl.setPort(placeholder.serverPort());
    placeholder.close();
    SoftwareUpdater unreachable(down, defaults, delegate, [this] { ++quitRequests; });
    unreachable.startUpdater();
    EXPECT_EQ(runToRest(unreachable), State::Failed);
    EXPECT_EQ(unreachable.errorMessage(), localized("updates.error_feed_unavailable"));

    // Even root cannot change a folder marked immutable, as a packaged install is to us.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), root.filePath(QStringLiteral("bin"))}) != 0)
        GTEST_SKIP() << "chattr is not available here";
    const auto unlock = qScopeGuard([&] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), root.filePath("bin")}); });
    const int connections = server->connectionCount();
    SoftwareUpdater readOnly(setup(), defaults, delegate, [this] { ++quitRequests; });
    readOnly.startUpdater();
    EXPECT_EQ(runToRest(readOnly), State::Failed);
    EXPECT_EQ(readOnly.errorMessage(), localized("updates.error_read_only"));
    EXPECT_EQ(server->connectionCount(), connections) << "refused before any request";
}

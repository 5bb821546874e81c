#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "models/ModelDownloader.h"
#include "models/ModelLibrary.h"
#include "models/PartialFile.h"
#include "tests/support/HttpsServerTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

// Odd-sized, so that no block boundary lines up with the end by chance.
constexpr qint64 kModelBytes = 3 * 1024 * 1024 + 12345;

struct Outcome {
    bool finished = false;
    std::optional<ModelDownloadFailure> failure;
    QString path;
    QList<qint64> progress;
};

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ModelDownloaderTest : public HttpsServerTest {
protected:
    static void SetUpTestSuite()
    {
        HttpsServerTest::SetUpTestSuite();
        served = new QTemporaryDir;
        QByteArray bytes(kModelBytes, Qt::Uninitialized);
        QRandomGenerator generator(16);
        for (char& byte : bytes)
            byte = char(generator.bounded(256));
        model = new QByteArray(bytes);
        writeFile(servedPath("model.bin"), bytes);
        writeFile(servedPath("short.bin"), bytes.left(kModelBytes - 1000));
        writeFile(servedPath("long.bin"), bytes + "and more");
    }
    static void TearDownTestSuite()
    {
        delete served;
        delete model;
        HttpsServerTest::TearDownTestSuite();
    }

    static QString servedPath(const char* name) { return QDir(served->path()).filePath(QString::fromLatin1(name)); }

    void SetUp() override
    {
        HttpsServerTest::SetUp();
        m_library = std::make_unique<ModelLibrary>(ModelCatalogue::parse(catalogue()),
                                                   ModelLibraryEnvironment{modelsFolder(), {}}, m_defaults);
        ASSERT_TRUE(m_library->catalogue()) << m_library->catalogueProblem().toStdString();
    }

    QByteArray catalogue(const QString& baseAddress = QString()) const
    {
        const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(*model, QCryptographicHash::Sha1).toHex());
        const auto entry = [&](const char* name, const QString& hash) {
            return QJsonObject{{"name", name},
                               {"file", QStringLiteral("ggml-%1.bin").arg(QLatin1String(name))},
                               {"bytes", kModelBytes},
                               {"sha1", hash},
                               {"languages", "multilingual"},
                               {"hint", "models.hint_base"}};
        };
        return QJsonDocument(QJsonObject{{"version", 1},
                                         {"baseAddress", baseAddress.isEmpty() ? server->origin().toString() + "/models/"
                                                                               : baseAddress},
                                         {"redirectHosts", QJsonArray{"localhost"}},
                                         {"models", QJsonArray{entry("base", sha1), entry("other", QString(40, '0'))}}})
            .toJson();
    }

    QString modelsFolder() const { return m_folder.filePath(QStringLiteral("Models")); }
    QString installed(const char* name) const { return QDir(modelsFolder()).filePath(QString::fromLatin1(name)); }

    std::unique_ptr<ModelDownloader> downloader(QList<QSslCertificate> authorities = server->trustedAuthorities(),
                                                std::chrono::milliseconds idleTimeout = 5s)
    {
        return std::make_unique<ModelDownloader>(*m_library, ModelDownloader::Settings{authorities, idleTimeout, {}});
    }

    static Outcome run(ModelDownloader& downloader, const QString& name)
    {
        Outcome outcome;
        QObject receiver;
        QObject::connect(&downloader, &ModelDownloader::progressChanged, &receiver,
                         [&] { outcome.progress.append(downloader.receivedBytes()); });
        QObject::connect(&downloader, &ModelDownloader::downloaded, &receiver, [&](const QString&, const QString& path) {
            outcome.path = path;
            outcome.finished = true;
        });
        QObject::connect(&downloader, &ModelDownloader::failed, &receiver,
                         [&](const QString&, const ModelDownloadFailure& failure) {
                             outcome.failure = failure;
                             outcome.finished = true;
                         });
        downloader.download(name);
        // Far beyond every limit of a case: a hang fails here instead of hanging.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.finished; }, 60000));
        EXPECT_FALSE(downloader.isDownloading());
        return outcome;
    }

    void serve(const QString& path, QJsonObject rule = {}) const
    {
        rule.insert("path", path);
        rule.insert("action", "file");
        rule.insert("file", servedPath("model.bin"));
        server->addRule(rule);
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<ModelLibrary> m_library;

    static inline QTemporaryDir* served = nullptr;
    static inline QByteArray* model = nullptr;
};

} // namespace

// The published address answers with a redirect to another host the catalogue names, as
// the public collection does; the file arrives whole under its own name, the progress
// only grows and ends at the size, and nothing of the redirect (its cookie) goes along.
TEST_F(ModelDownloaderTest, DownloadsThroughARedirectToAListedHost)
{
    const QString store = QStringLiteral("https://localhost:%1/store/ggml-base.bin").arg(server->origin().port());
    server->addRule({{"path", "/models/ggml-base.bin"}, {"action", "redirect"}, {"status", 302}, {"location", store}});
    serve("/store/", {{"rate", 2 * 1024 * 1024}});
    const auto models = downloader();
    const Outcome outcome = run(*models, QStringLiteral("base"));

    ASSERT_FALSE(outcome.failure) << int(outcome.failure->error);
    EXPECT_EQ(outcome.path, installed("ggml-base.bin"));
    EXPECT_EQ(contentsOf(installed("ggml-base.bin")), *model);
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin.partial")));
    EXPECT_EQ(models->status(), localized("models.downloaded").arg("base"));
    EXPECT_EQ(models->totalBytes(), kModelBytes);

    ASSERT_GE(outcome.progress.size(), 4) << "a download of more than a second showed no progress on the way";
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ(outcome.progress.last(), kModelBytes);
    EXPECT_GT(models->bytesPerSecond(), 0);

    ASSERT_TRUE(server->waitFor([&] { return server->requestsTo("/store/").size() == 1; }));
    EXPECT_EQ(server->requestsTo("/models/").size(), 1);
    EXPECT_TRUE(server->requestsTo("/store/").first().headers.value("cookie").isEmpty());
    EXPECT_EQ(m_library->installedPath(QStringLiteral("base")), std::optional(installed("ggml-base.bin")));
}

// The server drops the connection halfway: the bytes so far are kept, the next download
// asks for the rest with a Range request, and the file is whole and exact.
TEST_F(ModelDownloaderTest, ContinuesWhereADroppedConnectionStopped)
{
    const qint64 half = kModelBytes / 2;
    serve("/models/", {{"dropAfter", half}, {"times", 1}});
    const auto models = downloader();
    const Outcome dropped = run(*models, QStringLiteral("base"));
    ASSERT_TRUE(dropped.failure);
    EXPECT_EQ(dropped.failure->error, ModelDownloadError::connectionFailed);
    EXPECT_EQ(models->status(), localized("models.error_connection"));
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin")));
    const qint64 kept = QFileInfo(installed("ggml-base.bin.partial")).size();
    EXPECT_EQ(kept, half);

    serve("/models/");
    const int requestsBefore = int(server->requestsTo("/models/").size());
    const Outcome resumed = run(*models, QStringLiteral("base"));
    ASSERT_FALSE(resumed.failure) << int(resumed.failure->error);
    EXPECT_EQ(contentsOf(installed("ggml-base.bin")), *model);
    ASSERT_TRUE(server->waitFor([&] { return server->requestsTo("/models/").size() == requestsBefore + 1; }));
    EXPECT_EQ(server->requestsTo("/models/").last().headers.value("range"), QStringLiteral("bytes=%1-").arg(kept));
    EXPECT_GE(resumed.progress.first(), kept);
}

// What was kept from before is not trusted blindly: a server that sends the whole file
// again starts the file over, bytes that turn out to belong to another file fail the
// hash and are deleted, and a complete one is put in place without asking the server.
// Nothing answers where the catalogue points, as when the computer is offline: the
// failure says the server cannot be reached (not that a connection was lost), and no
// empty partial file is left behind.
TEST_F(ModelDownloaderTest, AServerThatCannotBeReachedLeavesNothing)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_library = std::make_unique<ModelLibrary>(
        ModelCatalogue::parse(catalogue(QStringLiteral("https://127.0.0.1:%1/models/").arg(port))),
        ModelLibraryEnvironment{modelsFolder(), {}}, m_defaults);
    const auto models = downloader();
    const Outcome outcome = run(*models, QStringLiteral("base"));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->error, ModelDownloadError::unreachable);
    EXPECT_EQ(models->status(), localized("models.error_unreachable"));
    EXPECT_TRUE(QDir(modelsFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(modelsFolder()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(ModelDownloaderTest, KeptBytesAreCheckedLikeNewOnes)
{
    const auto models = downloader();
    const QByteArray garbage(kModelBytes / 3, 'g');
    ASSERT_TRUE(QDir().mkpath(modelsFolder()));

    writeFile(installed("ggml-base.bin.partial"), garbage);
    serve("/models/", {{"ignoreRange", true}, {"times", 1}});
    const Outcome restarted = run(*models, QStringLiteral("base"));
    ASSERT_FALSE(restarted.failure) << int(restarted.failure->error);
    EXPECT_EQ(contentsOf(installed("ggml-base.bin")), *model);
    ASSERT_TRUE(QFile::remove(installed("ggml-base.bin")));

    writeFile(installed("ggml-base.bin.partial"), garbage);
    serve("/models/", {{"times", 1}});
    const Outcome foreign = run(*models, QStringLiteral("base"));
    ASSERT_TRUE(foreign.failure);
    EXPECT_EQ(foreign.failure->error, ModelDownloadError::wrongHash);
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin")));
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin.partial")));

    writeFile(installed("ggml-base.bin.partial"), *model);
    const int requestsBefore = int(server->requests().size());
    const Outcome complete = run(*models, QStringLiteral("base"));
    ASSERT_FALSE(complete.failure) << int(complete.failure->error);
    EXPECT_EQ(contentsOf(installed("ggml-base.bin")), *model);
    EXPECT_EQ(server->requests().size(), requestsBefore);
}

TEST_F(ModelDownloaderTest, CancelStopsTheTransferAndDeletesThePartialFile)
{
    serve("/models/", {{"rate", 512 * 1024}});
    const auto models = downloader();
    Outcome outcome;
    QObject::connect(models.get(), &ModelDownloader::failed, models.get(),
                     [&](const QString&, const ModelDownloadFailure& failure) {
                         outcome.failure = failure;
                         outcome.finished = true;
                     });
    models->download(QStringLiteral("base"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return models->receivedBytes() > 0; }, 20000));
    models->cancel();
    EXPECT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->error, ModelDownloadError::canceled);
    EXPECT_EQ(models->status(), localized("models.error_canceled"));
    EXPECT_FALSE(models->isDownloading());
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin.partial")));
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin")));
    EXPECT_TRUE(server->waitFor([&] { return server->clientClosedCount() > 0; }));
}

// Every way a download can go wrong ends in one typed failure with words for the user,
// no file under the model's name, and the model that was there before untouched. Only
// what a broken line leaves is kept for the next try.
TEST_F(ModelDownloaderTest, FailuresLeaveThePreviousModelAndSayWhy)
{
    const QString plainHttp = QStringLiteral("http://127.0.0.1:%1/plain/ggml-base.bin").arg(server->origin().port());
    struct Case {
        const char* name;
        QList<QJsonObject> rules;
        ModelDownloadError error;
        int status = 0;
        bool keepsPartial = false;
        const char* model = "base";
    };
    const Case cases[] = {
        {"a different file", {{{"action", "file"}, {"file", servedPath("model.bin")}}}, ModelDownloadError::wrongHash, 0,
         false, "other"},
        {"a shorter file", {{{"action", "file"}, {"file", servedPath("short.bin")}}}, ModelDownloadError::wrongSize, 200},
        {"a longer file", {{{"action", "file"}, {"file", servedPath("long.bin")}}}, ModelDownloadError::wrongSize, 200},
        {"not there", {{{"action", "status"}, {"status", 404}}}, ModelDownloadError::notFound, 404, true},
        {"server error", {{{"action", "status"}, {"status", 503}}}, ModelDownloadError::serverError, 503, true},
        {"a redirect to plain http", {{{"action", "redirect"}, {"location", plainHttp}}},
         ModelDownloadError::redirectRefused, 302, true},
        {"a redirect to an unlisted host",
         {{{"action", "redirect"}, {"location", "https://files.example.invalid/ggml-base.bin"}}},
         ModelDownloadError::redirectRefused, 302, true},
        {"endless redirects", {{{"action", "redirect"}, {"location", "/models/ggml-base.bin"}}},
         ModelDownloadError::redirectRefused, 302, true},
        {"a server that goes silent",
         {{{"action", "file"}, {"file", servedPath("model.bin")}, {"stallAfter", 65536}}},
         ModelDownloadError::stalled, 200, true},
        {"an unknown model", {}, ModelDownloadError::unknownModel, 0, false, "huge"},
    };
    const auto models = downloader(server->trustedAuthorities(), 1s);
    ASSERT_TRUE(QDir().mkpath(modelsFolder()));
    const int baseRequestsBefore = int(server->requestsTo("/models/ggml-base.bin").size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRules();
        for (QJsonObject rule : c.rules) {
            rule.insert("path", "/models/");
            server->addRule(rule);
        }
        const QString fileName = QStringLiteral("ggml-%1.bin").arg(QLatin1String(c.model));
        writeFile(installed(fileName.toLatin1().constData()), "the previous model");
        QFile::remove(PartialFile::partialPathOf(installed(fileName.toLatin1().constData())));

        const Outcome outcome = run(*models, QString::fromLatin1(c.model));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->error, c.error);
        EXPECT_EQ(outcome.failure->status, c.status);
        EXPECT_EQ(models->status(), describe(*outcome.failure, QString::fromLatin1(c.model)));
        EXPECT_TRUE(models->hasFailed());
        EXPECT_EQ(contentsOf(installed(fileName.toLatin1().constData())), "the previous model");
        const QString partial = PartialFile::partialPathOf(installed(fileName.toLatin1().constData()));
        if (!c.keepsPartial) {
            EXPECT_FALSE(QFile::exists(partial));
        }
        QFile::remove(partial);
    }
    EXPECT_TRUE(server->requestsTo("/plain/").isEmpty());
    // The first request and five redirects followed, then no more.
    EXPECT_TRUE(server->waitFor([&] { return server->requestsTo("/models/ggml-base.bin").size() >= baseRequestsBefore + 13; }));
    EXPECT_EQ(server->requestsTo("/models/ggml-base.bin").size(), baseRequestsBefore + 7 + 6);
}

TEST_F(ModelDownloaderTest, AServerWeDoNotTrustGetsNoRequest)
{
    serve("/models/");
    const int requestsBefore = int(server->requests().size());
    const int tlsFailuresBefore = server->tlsFailureCount();
    const auto models = downloader(server->untrustedAuthorities());
    const Outcome outcome = run(*models, QStringLiteral("base"));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->error, ModelDownloadError::tlsFailed);
    EXPECT_TRUE(server->waitFor([&] { return server->tlsFailureCount() > tlsFailuresBefore; }));
    EXPECT_EQ(server->requests().size(), requestsBefore);
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin")));
}

// A disk that cannot take the file: known before the transfer when the free space says
// so, met by a write when the file system refuses more (here a file-size limit, which
// fails writes the way a full disk does). Either way nothing stays behind.
TEST_F(ModelDownloaderTest, ADiskWithoutRoomEndsTheDownloadAndLeavesNothing)
{
    serve("/models/");
    const int requestsBefore = int(server->requests().size());
    ModelDownloader tooSmall(*m_library, {server->trustedAuthorities(), 5s, [](const QString&) { return qint64(1000); }});
    const Outcome refused = run(tooSmall, QStringLiteral("base"));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->error, ModelDownloadError::noSpace);
    EXPECT_EQ(refused.failure->neededBytes, kModelBytes);
    EXPECT_EQ(tooSmall.status(), localized("models.error_no_space").arg("base", "4 MB"));
    EXPECT_EQ(server->requests().size(), requestsBefore);

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    });
    const rlimit limit{1024 * 1024, previous.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto models = downloader();
    const Outcome full = run(*models, QStringLiteral("base"));
    ASSERT_TRUE(full.failure);
    EXPECT_EQ(full.failure->error, ModelDownloadError::noSpace);
    EXPECT_GT(full.failure->neededBytes, 0);
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin.partial")));
    EXPECT_FALSE(QFile::exists(installed("ggml-base.bin")));
}

// Speed of getting a model on this machine, with the network out of the way: a 64 MiB
// model from the local HTTPS test server through the downloader (TLS, writing the
// partial file, SHA-1 while it writes, the check and the rename), and a resumed download
// that first hashes the 60 MiB it kept. A user's line is far slower than either; these
// show what the client itself costs, so that a regression in it stands out.
#include "core/UserDefaults.h"
#include "models/ModelDownloader.h"
#include "models/ModelLibrary.h"
#include "tests/support/HttpsTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <optional>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kModelBytes = 64ll * 1024 * 1024;
constexpr qint64 kKeptBytes = 60ll * 1024 * 1024;

struct Served {
    QTemporaryDir folder;
    QByteArray model;
    HttpsTestServer server;
    bool ready = false;

    Served()
    {
        model.resize(kModelBytes);
        QRandomGenerator generator(16);
        generator.fillRange(reinterpret_cast<quint32*>(model.data()), model.size() / 4);
        QFile file(folder.filePath("model.bin"));
        ready = file.open(QIODevice::WriteOnly) && file.write(model) == model.size() && server.start();
        file.close();
        server.addRule({{"path", "/models/"}, {"action", "file"}, {"file", folder.filePath("model.bin")}});
    }

    QByteArray catalogue() const
    {
        const QJsonObject base{{"name", "base"},
                               {"file", "ggml-base.bin"},
                               {"bytes", kModelBytes},
                               {"sha1", QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex())},
                               {"languages", "multilingual"},
                               {"hint", "models.hint_base"}};
        return QJsonDocument(QJsonObject{{"version", 1},
                                         {"baseAddress", server.origin().toString() + "/models/"},
                                         {"redirectHosts", QJsonArray{}},
                                         {"models", QJsonArray{base}}})
            .toJson();
    }
};

Served& served()
{
    static Served instance;
    return instance;
}

// A fresh models folder with `kept` bytes of the model already downloaded.
bool prepare(const QTemporaryDir& profile, qint64 kept)
{
    const QString models = profile.filePath("Models");
    if (!QDir().mkpath(models))
        return false;
    if (kept == 0)
        return true;
    QFile partial(QDir(models).filePath("ggml-base.bin.partial"));
    return partial.open(QIODevice::WriteOnly) && partial.write(served().model.left(kept)) == kept;
}

bool download(const QTemporaryDir& profile)
{
    UserDefaults defaults(profile.filePath("defaults.json"));
    ModelLibrary library(ModelCatalogue::parse(served().catalogue()),
                         ModelLibraryEnvironment{profile.filePath("Models"), {}}, defaults);
    ModelDownloader downloader(library, ModelDownloader::Settings{served().server.trustedAuthorities(), 30s, {}});
    bool done = false;
    bool succeeded = false;
    QObject::connect(&downloader, &ModelDownloader::downloaded, [&] { done = succeeded = true; });
    QObject::connect(&downloader, &ModelDownloader::failed, [&] { done = true; });
    downloader.download("base");
    return QTest::qWaitFor([&] { return done; }, 120000) && succeeded;
}

void BM_DownloadOverLocalHttps(benchmark::State& state)
{
    const qint64 kept = state.range(0);
    if (!served().ready) {
        state.SkipWithError("the local HTTPS server did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<QTemporaryDir> profile(std::in_place);
        const bool prepared = prepare(*profile, kept);
        state.ResumeTiming();
        if (!prepared || !download(*profile)) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kModelBytes);
    state.counters["kept_MiB"] = double(kept) / (1024 * 1024);
}
BENCHMARK(BM_DownloadOverLocalHttps)->Arg(0)->Arg(kKeptBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

} // namespace

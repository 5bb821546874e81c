// Speed of the history on this machine: loading and saving 10 000 transcripts of 500
// characters (budget 100 ms each) and the raw-audio writer's intake of float samples
// (budget 50 MB/s, with memory bounded by one chunk).
#include "core/UserDefaults.h"
#include "history/EncryptedRawAudioWriter.h"
#include "history/TranscriptHistoryStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>

using namespace quillvane;

namespace {

constexpr int transcriptCount = 10000;
constexpr int transcriptLength = 500;

HistoryStoreEnvironment environmentIn(const QString& directory)
{
    HistoryStoreEnvironment environment;
    environment.storageDirectory = directory;
    environment.encryptionKey = SymmetricKey::generate();
    return environment;
}

// Everyday text with accents, so the JSON is not plain ASCII.
QString transcriptText(int index)
{
    QString text = QStringLiteral("Entry %1: ").arg(index);
    while (text.size() < transcriptLength)
        text += QStringLiteral("the café meeting moved to Thursday, notes follow. ");
    text.truncate(transcriptLength);
    return text;
}

struct FilledHistory {
    QTemporaryDir directory;
    UserDefaults defaults{directory.path() + QStringLiteral("/defaults.json")};
    HistoryStoreEnvironment environment = environmentIn(directory.path() + QStringLiteral("/Quillvane"));
    std::unique_ptr<TranscriptHistoryStore> store;

    FilledHistory()
    {
        store = std::make_unique<TranscriptHistoryStore>(defaults, environment);
        QList<SavedTranscript> transcripts;
        const HistoryDate now = SystemHistoryClock().now();
        for (int index = 0; index < transcriptCount; ++index)
            transcripts.append({QUuid::createUuid(), now.addingSeconds(-index), TranscriptSource::pushToTalk,
                                std::nullopt, std::nullopt, transcriptText(index), TranscriptStatus::completed});
        EncryptedHistoryFiles files(*environment.storageDirectory, environment.fileSystem,
                                    std::make_shared<HistoryKeychain>(environment.encryptionKey, nullptr, QString()));
        if (!files.writeTranscripts(transcripts))
            qFatal("could not write the benchmark history");
        store = std::make_unique<TranscriptHistoryStore>(defaults, environment);
        if (store->transcripts().size() != transcriptCount)
            qFatal("the benchmark history did not load");
    }
};

void loadTenThousandTranscripts(benchmark::State& state)
{
    FilledHistory history;
    for (auto _ : state) {
        TranscriptHistoryStore store(history.defaults, history.environment);
        benchmark::DoNotOptimize(store.transcripts().size());
    }
}
BENCHMARK(loadTenThousandTranscripts)->Unit(benchmark::kMillisecond)->UseRealTime();

// One edit writes the whole file: encode, seal, write, flush to disk, replace.
void saveTenThousandTranscripts(benchmark::State& state)
{
    FilledHistory history;
    const QUuid edited = history.store->transcripts().first().id;
    int round = 0;
    for (auto _ : state) {
        if (!history.store->updateTranscript(edited, transcriptText(++round)))
            state.SkipWithError("the save failed");
    }
}
BENCHMARK(saveTenThousandTranscripts)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One second of audio per append, as the long-form loop delivers it.
void rawAudioWriterIntake(benchmark::State& state)
{
    QTemporaryDir directory;
    const auto key = SymmetricKey::generate();
    auto writer = EncryptedRawAudioWriter::create(directory.path(), *key, std::make_shared<PosixHistoryFileSystem>());
    if (!writer)
        qFatal("could not create the writer");
    QList<float> block(16000);
    for (qsizetype index = 0; index < block.size(); ++index)
        block[index] = float(std::sin(double(index) * 0.05));

    if (!QCoro::waitFor(writer.value()->append(block))) // the chunk buffer is in place from here on
        qFatal("the first append failed");
    const long peakBefore = peakResidentKilobytes();
    for (auto _ : state) {
        if (!QCoro::waitFor(writer.value()->append(block)))
            state.SkipWithError("the append failed");
    }
    state.SetBytesProcessed(state.iterations() * block.size() * qsizetype(sizeof(float)));
    state.counters["peak RSS growth KiB"] = double(peakResidentKilobytes() - peakBefore);
    QCoro::waitFor(writer.value()->discard());
}
BENCHMARK(rawAudioWriterIntake)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

} // namespace

// Long-form recording on this machine, through the controller's own interfaces with the
// real loop, engine, history and raw audio:
// - a 20-s chunk, recognition and record write, with the base-shaped fixture model
//   (budget 5 s, a real-time factor of 0.25), and a short chunk flushed by a pause;
// - the stream's high-water mark while audio arrives in real time during a chunk;
// - an hour of audio as fast as the loop takes it, with memory flat after the first
//   chunk and the stream's bound never reached;
// - CPU while recording from the audio server between chunks (budget 2 % of a core).
#include "core/CaptureActivityCoordinator.h"
#include "core/UserDefaults.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"
#include "longform/ChunkRecognizer.h"
#include "longform/LongFormCaptureController.h"
#include "platform/linux/audio/PulseAudioRecordPermission.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioLongFormRecording.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>

using namespace quillvane;
using Phase = LongFormCaptureController::Phase;

namespace {

// The input a benchmark speaks into: 100 ms events, at whatever pace it likes.
class BenchInput final : public LongFormAudioInput, public LongFormInputFactory {
public:
    std::shared_ptr<LongFormAudioInput> makeInput(LongFormInputKind) override
    {
        return std::shared_ptr<LongFormAudioInput>(this, [](LongFormAudioInput*) {});
    }
    QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> start() override
    {
        auto [producer, stream] = LongFormAudioStream::make();
        m_producer = producer;
        co_return std::move(stream);
    }
    QCoro::Task<Result<void, LongFormInputError>> pause() override
    {
        (void)m_producer->yield(LongFormAudioEvent::checkpoint());
        co_return {};
    }
    QCoro::Task<Result<void, LongFormInputError>> resume() override { co_return {}; }
    QCoro::Task<> stop() override
    {
        m_producer->finish();
        co_return;
    }

    // One event of speech-like noise; false when the stream refused it.
    bool speakTenth()
    {
        std::vector<float> block(1600);
        for (float& sample : block)
            sample = 0.2f * std::sin(float(m_phase++) * 0.07f);
        const bool taken = m_producer->yield(LongFormAudioEvent::ofSamples(std::move(block)))
            == LongFormAudioProducer::YieldResult::enqueued;
        m_highWaterMark = std::max(m_highWaterMark, m_producer->waitingCount());
        return taken;
    }
    // Gives the loop the time it needs: never more than half the bound waiting.
    bool speakAtLoopPace(int tenths)
    {
        for (int tenth = 0; tenth < tenths; ++tenth) {
            if (!speakTenth())
                return false;
            if (m_producer->waitingCount() >= LongFormAudioStream::capacity / 2
                && !QTest::qWaitFor([this] { return m_producer->waitingCount() == 0; }, 600000))
                return false;
        }
        return true;
    }
    std::size_t highWaterMark() const { return m_highWaterMark; }

private:
    std::optional<LongFormAudioProducer> m_producer;
    std::size_t m_highWaterMark = 0;
    std::uint64_t m_phase = 0;
};

class AlwaysGranted final : public RecordPermission {
public:
    QCoro::Task<State> recordPermission() override { co_return State::granted; }
    QCoro::Task<bool> requestRecordPermission() override { co_return true; }
};

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A controller over the real engine of a model file and a real history with raw audio.
struct Recording {
    explicit Recording(const char* modelPath, LongFormInputFactory& inputs)
        : model([modelPath] { return std::optional<QString>(QString::fromLatin1(modelPath)); })
        , recognizers(model)
    {
        HistoryStoreEnvironment environment;
        environment.storageDirectory = folder.path() + QStringLiteral("/Quillvane");
        environment.encryptionKey = SymmetricKey::generate();
        history = std::make_unique<TranscriptHistoryStore>(defaults, environment);
        (void)history->setRawAudioHistoryEnabled(true);
        model.loadModelIfNeeded();
        (void)QTest::qWaitFor([this] { return model.isReady(); }, 120000); // checked by the caller
        controller = std::make_unique<LongFormCaptureController>(
            LongFormCaptureServices{recognizers, coordinator, *history, defaults, inputs, permission});
    }

    bool start()
    {
        controller->start();
        return QTest::qWaitFor([this] { return controller->phase() == Phase::recording; }, 10000);
    }
    bool waitForSavedSeconds(qint64 seconds)
    {
        return QTest::qWaitFor([&] { return controller->savedDurationSeconds() >= seconds; }, 600000);
    }
    bool finish()
    {
        controller->finish();
        return QTest::qWaitFor([this] { return !controller->isActive(); }, 600000);
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/defaults.json")};
    TranscriptionModel model;
    ModelChunkRecognizerSource recognizers;
    CaptureActivityCoordinator coordinator;
    std::unique_ptr<TranscriptHistoryStore> history;
    AlwaysGranted permission;
    std::unique_ptr<LongFormCaptureController> controller;
};

// From the event that fills a chunk to its text in the record.
void BM_TwentySecondChunk(benchmark::State& state)
{
    BenchInput input;
    Recording recording(QUILLVANE_BENCH_BASE_FIXTURE, input);
    if (!recording.model.isReady() || !recording.start()) {
        state.SkipWithError("the base-shaped fixture model did not load");
        return;
    }
    qint64 chunks = 0;
    double chunkSeconds = 0;
    for (auto _ : state) {
        if (!input.speakAtLoopPace(199))
            state.SkipWithError("the stream fell behind");
        QElapsedTimer timer;
        timer.start();
        if (!input.speakTenth() || !recording.waitForSavedSeconds(20 * ++chunks))
            state.SkipWithError("the chunk did not come");
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        chunkSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["real_time_factor"] = chunkSeconds / (double(chunks) * 20);
    recording.finish();
}
BENCHMARK(BM_TwentySecondChunk)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// A pause flushes two seconds, which are still recognised as one 30-s window.
void BM_ShortFlushedChunk(benchmark::State& state)
{
    BenchInput input;
    Recording recording(QUILLVANE_BENCH_BASE_FIXTURE, input);
    if (!recording.model.isReady() || !recording.start()) {
        state.SkipWithError("the base-shaped fixture model did not load");
        return;
    }
    qint64 chunks = 0;
    for (auto _ : state) {
        if (!input.speakAtLoopPace(20))
            state.SkipWithError("the stream fell behind");
        QElapsedTimer timer;
        timer.start();
        recording.controller->pause();
        if (!recording.waitForSavedSeconds(2 * ++chunks))
            state.SkipWithError("the flushed chunk did not come");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        recording.controller->resume();
        if (!QTest::qWaitFor([&] { return recording.controller->phase() == Phase::recording; }, 10000))
            state.SkipWithError("the recording did not resume");
    }
    recording.finish();
}
BENCHMARK(BM_ShortFlushedChunk)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// Audio arrives every 100 ms while the first chunk is recognised: the most events that
// wait at once, against the bound of 96.
void BM_StreamHighWaterMarkInRealTime(benchmark::State& state)
{
    BenchInput input;
    Recording recording(QUILLVANE_BENCH_BASE_FIXTURE, input);
    if (!recording.model.isReady() || !recording.start()) {
        state.SkipWithError("the base-shaped fixture model did not load");
        return;
    }
    for (auto _ : state) {
        QTimer clock;
        clock.setTimerType(Qt::PreciseTimer);
        int tenths = 0;
        bool fellBehind = false;
        QObject::connect(&clock, &QTimer::timeout, [&] {
            fellBehind = fellBehind || !input.speakTenth();
            ++tenths;
        });
        clock.start(100);
        if (!QTest::qWaitFor([&] { return tenths >= 260 && recording.controller->savedDurationSeconds() >= 20; }, 120000))
            state.SkipWithError("the chunk did not come");
        clock.stop();
        if (fellBehind)
            state.SkipWithError("the stream fell behind");
    }
    state.counters["high_water_mark"] = double(input.highWaterMark());
    recording.finish();
}
BENCHMARK(BM_StreamHighWaterMarkInRealTime)->Unit(benchmark::kSecond)->Iterations(1);

// An hour through the loop as fast as it goes, with the test-shaped fixture: 180 chunks,
// the record written after each, every sample into the raw audio.
void BM_HourOfRecording(benchmark::State& state)
{
    BenchInput input;
    Recording recording(QUILLVANE_BENCH_TEST_FIXTURE, input);
    if (!recording.model.isReady() || !recording.start()) {
        state.SkipWithError("the test-shaped fixture model did not load");
        return;
    }
    double afterFirstChunk = 0;
    for (auto _ : state) {
        if (!input.speakAtLoopPace(200) || !recording.waitForSavedSeconds(20))
            state.SkipWithError("the first chunk did not come");
        afterFirstChunk = residentMegabytes();
        if (!input.speakAtLoopPace(35800) || !recording.finish())
            state.SkipWithError("the hour did not finish");
    }
    const QString transcript = recording.controller->transcript();
    state.counters["sentences"] = double(transcript.count(QStringLiteral("The quick brown fox")));
    state.counters["rss_after_first_chunk_MB"] = afterFirstChunk;
    state.counters["rss_at_end_MB"] = residentMegabytes();
    state.counters["high_water_mark"] = double(input.highWaterMark());
    state.counters["completed"] = recording.controller->phase() == Phase::completed ? 1 : 0;
}
BENCHMARK(BM_HourOfRecording)->Unit(benchmark::kSecond)->Iterations(1);

// Recording from the audio server's default source for 15 s, short of a chunk: the
// process's CPU time over that time, as a share of one core.
void BM_CpuWhileRecordingBetweenChunks(benchmark::State& state)
{
    PulseAudioLongFormRecordingFactory recordStreams(std::make_shared<PulseAudioConnection>(QStringLiteral("bench")));
    RecordStreamInputFactory inputs(recordStreams);
    Recording recording(QUILLVANE_BENCH_TEST_FIXTURE, inputs);
    if (!recording.model.isReady() || !recording.start()) {
        state.SkipWithError("no audio server to record from (run under tools/with-test-services.sh)");
        return;
    }
    QTest::qWait(1000);
    double share = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(15000);
        share = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["cpu_share_of_a_core_percent"] = share * 100;
    recording.finish();
}
BENCHMARK(BM_CpuWhileRecordingBetweenChunks)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// How soon push-to-talk has its text and its first sample:
// - keyUpToFinalText: key-up to the final text with the real engine on a base-shaped
//   fixture model, while a partial pass is running at key-up (the engine must give
//   that pass up), without a vocabulary and with one of 50 words, whose prompt the
//   final pass reads first. finalPassParts: the same final pass's mel, encoder and
//   decoder time.
// - keyEdgeToFirstSample: the key's event time (XInput 2 under Xvfb, pressed with
//   xdotool) to the capture time of the recording's first sample on the audio server.
// - commandToFirstSample: starting `quillvane --push-to-talk press`, as a compositor's
//   key binding does, to the capture time of the first sample (budget: 50 ms).
// Run under tools/with-test-services.sh:
//   tools/with-test-services.sh build/bin/quillvane_push_to_talk_bench
#include "core/Bundle.h"
#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"
#include "dictation/CommandKeySource.h"
#include "dictation/ModelRecognizerSource.h"
#include "dictation/PTTController.h"
#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"
#include "engine/service/WhisperEngine.h"
#include "platform/linux/audio/PulseAudioCapture.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioMicrophonePermission.h"
#include "core/DesktopSession.h"
#include "lifecycle/ActivationChannel.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "platform/linux/keys/LinuxKeySources.h"
#include "platform/linux/processes/ProcRunningProcesses.h"
#include "tests/dictation/ControllerFakes.h"

#include "context.h"
#include "whisper.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <atomic>

namespace quillvane {
namespace {

using namespace fakes;

constexpr double kRecordingSeconds = 3.0;

// The engine as push-to-talk gets it, telling whether a pass is running.
class WatchedRecognizer : public Recognizer {
public:
    explicit WatchedRecognizer(std::shared_ptr<Recognizer> engine)
        : m_engine(std::move(engine))
    {
    }

    QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> transcribe(std::vector<float> samples,
                                                                             std::stop_token stop) override
    {
        ++running;
        QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> pass =
            m_engine->transcribe(std::move(samples), stop);
        Result<RecognizedText, WhisperTranscriptionError> result = co_await pass;
        --running;
        co_return result;
    }

    std::atomic<int> running = 0;

private:
    std::shared_ptr<Recognizer> m_engine;
};

bool isLoaded(TranscriptionModel& model)
{
    model.loadModelIfNeeded();
    return QTest::qWaitFor([&] { return model.isReady(); }, 120000);
}

// Short names, each a few of the fixture's byte tokens: the 50 take the fixture's
// prompted tokens (QUILLVANE_BENCH_VOCABULARY_TOKENS), most of a prompt's room.
QStringList vocabularyOf(int words)
{
    QStringList names;
    for (QChar first : QStringLiteral("BCDFGHJKLMNPRSTVWZ"))
        for (QChar vowel : QStringLiteral("aeiou"))
            names << QString(first) + vowel;
    return names.mid(0, words);
}

// Arg: the vocabulary's words.
void keyUpToFinalText(benchmark::State& state)
{
    TranscriptionModel model([] { return std::optional(QStringLiteral(QUILLVANE_BENCH_FIXTURE_BASE)); });
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    RecognitionSettings settings(defaults, model);
    if (!isLoaded(model)) {
        state.SkipWithError("the fixture model did not load");
        return;
    }
    for (const QString& word : vocabularyOf(int(state.range(0))))
        (void)settings.addVocabulary(word);
    const int promptTokens = settings.vocabulary().isEmpty() ? 0 : settings.vocabularyTokens().value_or(-1);
    if (settings.vocabulary().size() != state.range(0)
        || (promptTokens > 0 && promptTokens != QUILLVANE_BENCH_VOCABULARY_TOKENS)) {
        state.SkipWithError(("the vocabulary is not the one the fixture decodes its sentence after: " + std::to_string(settings.vocabulary().size()) + " words, " + std::to_string(promptTokens) + " tokens").c_str());
        return;
    }
    state.counters["prompt_tokens"] = promptTokens;
    state.counters["threads"] = WhisperEngine::recognitionParameters().n_threads;
    std::shared_ptr<Recognizer> engine = ModelRecognizerSource(model, &settings).recognizer();
    auto watched = std::make_shared<WatchedRecognizer>(engine);
    ControllerHarness harness;
    harness.model.setRecognizer(watched);
    harness.build(true, 1);
    PTTController& controller = harness.controller();
    controller.refreshFnInput();
    qint64 time = 1;
    for (auto _ : state) {
        harness.keys.press(++time);
        harness.capture().hear(speech(kRecordingSeconds));
        // Into the partial pass that begins after its interval.
        if (!harness.waitUntil([&] { return watched->running > 0; }, 10000)) {
            state.SkipWithError("no partial pass started");
            return;
        }
        QTest::qWait(150);
        QElapsedTimer sinceKeyUp;
        sinceKeyUp.start();
        harness.keys.release(++time);
        if (!harness.waitUntil([&] { return !controller.finalText().isEmpty(); }, 60000)) {
            state.SkipWithError("no final text");
            return;
        }
        state.SetIterationTime(double(sinceKeyUp.nsecsElapsed()) / 1e9);
        if (!harness.waitUntil([&] { return !controller.isFinalizing() && !harness.coordinator.isBusy(); }, 60000)) {
            state.SkipWithError("the dictation did not end");
            return;
        }
        controller.done();
    }
}

// One final pass over the same recording through the library, with its own clock.
void finalPassParts(benchmark::State& state)
{
    whisper_context* context =
        whisper_init_from_file_with_params(QUILLVANE_BENCH_FIXTURE_BASE, whisper_context_default_params());
    if (!context) {
        state.SkipWithError("the fixture model did not load");
        return;
    }
    const std::vector<float> audio = speech(kRecordingSeconds);
    const whisper_full_params params = WhisperEngine::recognitionParameters();
    double mel = 0, encoder = 0, decoder = 0;
    for (auto _ : state) {
        context->timings = {};
        whisper_full(context, params, audio.data(), int(audio.size()));
        mel += context->timings.melMs;
        encoder += context->timings.encodeMs;
        decoder += context->timings.decodeMs;
    }
    const double runs = double(state.iterations());
    state.counters["mel_ms"] = mel / runs;
    state.counters["encoder_ms"] = encoder / runs;
    state.counters["decoder_ms"] = decoder / runs;
    whisper_free(context);
}

bool pressKey(const char* action)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QString::fromLatin1(action), QStringLiteral("Control_R")});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// The controller on the real audio server and the real key sources, with the engine and
// the text fields faked: from a key edge to the recording's first sample.
struct FirstSampleRig {
    FirstSampleRig()
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
        , server(std::make_shared<PulseAudioConnection>(QStringLiteral("Quillvane bench")))
        , microphone(server)
        , keys(makeLinuxKeySource("Control_R", defaults, DesktopSession::current()))
        , insertion(log)
    {
        defaults.setBool(QString::fromLatin1(PTTController::fnInputEnabledKey), true);
        model.setRecognizer(std::make_shared<FakeRecognizer>(log));
        PTTControllerPlatform platform;
        platform.makeAudioCapture = [this](AudioCapture::FailureHandler onFailure) {
            auto made = std::make_unique<PulseAudioCapture>(server, std::move(onFailure));
            capture = made.get();
            return made;
        };
        platform.microphone = &microphone;
        platform.defaults = &defaults;
        platform.keySource = keys.key.get();
        platform.insertion = &insertion;
        controller = std::make_unique<PTTController>(model, coordinator, nullptr, platform);
    }

    // Waits for the recording a key edge began; the first sample's capture time.
    std::optional<qint64> firstSample()
    {
        if (!QTest::qWaitFor([&] { return controller->isCapturing(); }, 10000)
            || !QTest::qWaitFor([&] { return capture->firstSampleCapturedBy().has_value(); }, 10000))
            return std::nullopt;
        return capture->firstSampleCapturedBy();
    }
    bool hasEnded()
    {
        return QTest::qWaitFor([&] { return !controller->isCapturing() && !controller->isFinalizing(); }, 10000);
    }

    QStringList log;
    QTemporaryDir folder;
    UserDefaults defaults;
    CaptureActivityCoordinator coordinator;
    FakeRecognizerSource model;
    std::shared_ptr<PulseAudioConnection> server;
    PulseAudioMicrophonePermission microphone;
    LinuxKeySources keys;
    FakeInsertion insertion;
    PulseAudioCapture* capture = nullptr;
    std::unique_ptr<PTTController> controller;
};

void keyEdgeToFirstSample(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES")) {
        state.SkipWithError("needs tools/with-test-services.sh");
        return;
    }
    FirstSampleRig rig;
    qint64 keyDown = 0;
    QObject::connect(rig.keys.key.get(), &PushToTalkKeySource::keyChanged, [&](bool isDown, qint64 timestamp) {
        if (isDown)
            keyDown = timestamp;
    });
    rig.controller->refreshFnInput();
    if (!QTest::qWaitFor([&] { return rig.controller->isListeningForFn(); }, 10000)) {
        state.SkipWithError("the key cannot be watched");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        keyDown = 0;
        const std::optional<qint64> first = pressKey("keydown") ? rig.firstSample() : std::nullopt;
        if (!first || keyDown == 0) {
            state.SkipWithError("no recording began");
            return;
        }
        const double seconds = double(*first - keyDown) / 1e9;
        state.SetIterationTime(std::max(seconds, 0.0));
        worst = std::max(worst, seconds);
        if (!pressKey("keyup") || !rig.hasEnded()) {
            state.SkipWithError("the recording did not end");
            return;
        }
    }
    state.counters["worst_ms"] = worst * 1000;
}

// `quillvane --push-to-talk ACTION` run as a compositor's binding runs it, to its end;
// this process answers it meanwhile.
bool runKeyCommand(const QString& runtime, const char* action)
{
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(QUILLVANE_BINARY), {QStringLiteral("--push-to-talk"), QString::fromLatin1(action)});
    return QTest::qWaitFor([&] { return command.state() == QProcess::NotRunning; }, 10000) && command.exitCode() == 0;
}

// From starting the built `quillvane --push-to-talk press` to the first sample of the
// recording it began, in a primary made of the real channel, key sources and audio
// server (this process holds the instance lock and its socket).
void commandToFirstSample(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES")) {
        state.SkipWithError("needs tools/with-test-services.sh");
        return;
    }
    FirstSampleRig rig;
    QTemporaryDir runtime;
    ProcRunningProcesses processes;
    QuillvaneInstanceCoordinator instance(Bundle::main().applicationIdentifier(), runtime.path(), processes);
    ActivationChannel channel(runtime.path());
    if (!instance.isPrimary() || !channel.observe(instance.activationRequestName(processes.ownProcessIdentifier()))) {
        state.SkipWithError("this process cannot be the primary");
        return;
    }
    channel.setCommandHandler([&](const QByteArray& command) {
        rig.keys.commands->receive(command.split(' ').value(1));
        return true;
    });
    rig.keys.commands->markUsed();
    rig.controller->refreshFnInput();
    double worst = 0;
    for (auto _ : state) {
        const qint64 started = monotonicNanoseconds();
        const bool pressed = runKeyCommand(runtime.path(), "press");
        const std::optional<qint64> first = pressed ? rig.firstSample() : std::nullopt;
        if (!first) {
            state.SkipWithError("no recording began");
            return;
        }
        const double seconds = double(*first - started) / 1e9;
        state.SetIterationTime(std::max(seconds, 0.0));
        worst = std::max(worst, seconds);
        if (!runKeyCommand(runtime.path(), "release") || !rig.hasEnded()) {
            state.SkipWithError("the recording did not end");
            return;
        }
    }
    state.counters["worst_ms"] = worst * 1000;
}

BENCHMARK(keyUpToFinalText)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(finalPassParts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(keyEdgeToFirstSample)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(commandToFirstSample)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace
} // namespace quillvane

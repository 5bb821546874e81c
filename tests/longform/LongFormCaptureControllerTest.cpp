#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/TextReplacements.h"
#include "core/UserDefaults.h"
#include "history/TranscriptHistoryStore.h"
#include "longform/LongFormCaptureController.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/longform/LongFormFakes.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::test;

namespace {

using Phase = LongFormCaptureController::Phase;
using Source = LongFormCaptureController::Source;
constexpr std::size_t fullChunk = 320000;

// Members are public: the tables of cases arrange them through lambdas.
class LongFormCaptureControllerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        history = openHistory();
        controller = makeController();
    }

    // A recording left running would leave its loop waiting on a stream for ever.
    void TearDown() override
    {
        if (controller && controller->isActive()) {
            controller->finish();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000));
        }
    }

    std::unique_ptr<TranscriptHistoryStore> openHistory()
    {
        HistoryStoreEnvironment environment;
        environment.storageDirectory = root.path() + QStringLiteral("/Quillvane");
        environment.encryptionKey = testKey();
        environment.fileSystem = fileSystem;
        return std::make_unique<TranscriptHistoryStore>(defaults, environment);
    }

    std::unique_ptr<LongFormCaptureController> makeController(std::optional<qint64> durationLimit = {})
    {
        LongFormCaptureServices services{recognizers, coordinator, *history, defaults, inputs, permission};
        services.willSleep = &willSleep;
        services.usageTelemetry = &usage;
        services.settingsOpener = &settings;
        services.durationLimitSeconds = durationLimit;
        services.timerPeriod = std::chrono::milliseconds(5);
        services.replacements = &replacements;
        return std::make_unique<LongFormCaptureController>(services);
    }

    void startRecording()
    {
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() != Phase::requestingPermission; }, 10000));
        ASSERT_EQ(controller->phase(), Phase::recording) << controller->status().toStdString();
    }

    void waitForPause()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isSystemCaptureTransitioning(); }, 10000));
    }

    void waitForEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000)) << controller->status().toStdString();
    }

    FakeInput& input() { return *inputs.last; }
    FakeRecognizer& engine() { return *recognizers.engine; }

    std::optional<SavedTranscript> record() const
    {
        for (const SavedTranscript& transcript : history->transcripts()) {
            if (transcript.id == controller->savedTranscriptID())
                return transcript;
        }
        return std::nullopt;
    }

    QStringList rawAudioItems() const
    {
        return QDir(root.path() + QStringLiteral("/Quillvane/AudioHistory"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    UserDefaults defaults{root.path() + QStringLiteral("/defaults.json")};
    std::shared_ptr<FaultyFileSystem> fileSystem = std::make_shared<FaultyFileSystem>();
    std::unique_ptr<TranscriptHistoryStore> history;
    CaptureActivityCoordinator coordinator;
    FakeRecognizerSource recognizers;
    FakeInputFactory inputs;
    FakeRecordPermission permission;
    FakeWillSleep willSleep;
    FakeUsageTelemetry usage;
    FakeSettingsOpener settings;
    TextReplacements replacements{defaults};
    std::unique_ptr<LongFormCaptureController> controller;
};

} // namespace

TEST_F(LongFormCaptureControllerTest, SourceComesFromTheDefaultsAndIsStoredWhenChosen)
{
    const std::vector<std::pair<std::optional<QString>, Source>> cases = {
        {std::nullopt, Source::microphone},
        {QStringLiteral("microphoneAndMacAudio"), Source::microphoneAndMacAudio},
        {QStringLiteral("microphone"), Source::microphone},
        {QStringLiteral("speakers"), Source::microphone},
    };
    for (const auto& [stored, expected] : cases) {
        if (stored)
            defaults.setString(LongFormCaptureController::preferredSourceKey, *stored);
        else
            defaults.remove(LongFormCaptureController::preferredSourceKey);
        EXPECT_EQ(makeController()->selectedSource(), expected) << stored.value_or("nothing").toStdString();
    }
    EXPECT_EQ(controller->status(), localized("longform.status_source_selected"));

    controller->selectSource(Source::microphoneAndMacAudio);
    EXPECT_EQ(defaults.stringValue(LongFormCaptureController::preferredSourceKey), "microphoneAndMacAudio");
    EXPECT_EQ(makeController()->selectedSource(), Source::microphoneAndMacAudio);
}

TEST_F(LongFormCaptureControllerTest, StartRefusalsLeaveTheCoordinatorFree)
{
    struct Case {
        const char* name;
        std::function<void(LongFormCaptureControllerTest&)> arrange;
        const char* status;
        int permissionRequests;
    };
    const std::vector<Case> cases = {
        {"model not loaded", [](auto& test) { test.recognizers.setReady(false); }, "longform.status_model_not_ready", 0},
        {"permission denied",
         [](auto& test) { test.permission.state = RecordPermission::State::denied; },
         "longform.status_microphone_denied", 0},
        {"no audio server",
         [](auto& test) { test.permission.state = RecordPermission::State::unavailable; },
         "longform.status_microphone_unavailable", 0},
        {"asked and refused",
         [](auto& test) {
             test.permission.state = RecordPermission::State::undetermined;
             test.permission.answer = false;
         },
         "longform.status_microphone_denied", 1},
    };
    for (const Case& testCase : cases) {
        recognizers.setReady(true);
        permission = {};
        testCase.arrange(*this);
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::ready; }, 10000)) << testCase.name;
        EXPECT_EQ(controller->status(), localized(testCase.status)) << testCase.name;
        EXPECT_EQ(permission.requests, testCase.permissionRequests) << testCase.name;
        EXPECT_FALSE(coordinator.owner()) << testCase.name;
        EXPECT_TRUE(inputs.kinds.empty()) << testCase.name;
    }
    EXPECT_TRUE(controller->microphoneAccessDenied());
}

TEST_F(LongFormCaptureControllerTest, BusyCoordinatorRefusesAndAGrantedPromptStarts)
{
    ASSERT_TRUE(coordinator.acquire(CaptureActivityCoordinator::Owner::pushToTalk));
    EXPECT_FALSE(controller->canStartCapture());
    controller->start();
    EXPECT_EQ(controller->status(), localized("longform.status_capture_busy"));
    coordinator.release(CaptureActivityCoordinator::Owner::pushToTalk);
    EXPECT_TRUE(controller->canStartCapture());

    permission.state = RecordPermission::State::undetermined;
    controller->start();
    controller->start(); // a second start does nothing
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::recording; }, 10000));
    EXPECT_EQ(permission.requests, 1);
    EXPECT_EQ(inputs.kinds.size(), 1u);
    EXPECT_TRUE(controller->hasMicrophonePermission());
    EXPECT_EQ(coordinator.owner(), CaptureActivityCoordinator::Owner::longForm);
}

TEST_F(LongFormCaptureControllerTest, FiftySecondsAreRecognisedAsChunksOfTwentyTwentyAndTen)
{
    QList<qint64> durations;
    QObject::connect(controller.get(), &LongFormCaptureController::savedDurationSecondsChanged, controller.get(),
            [&] { durations.append(controller->savedDurationSeconds()); });
    startRecording();
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->status, TranscriptStatus::capturing);
    EXPECT_EQ(record()->captureMode, TranscriptCaptureMode::microphoneOnly);

    input().speak(50);
    EXPECT_EQ(engine().chunkSizes, (std::vector<std::size_t>{fullChunk, fullChunk}));
    EXPECT_EQ(controller->transcript(), "chunk 1 chunk 2");
    EXPECT_EQ(record()->text, "chunk 1 chunk 2"); // written after every chunk
    EXPECT_EQ(record()->durationSeconds, 40);

    controller->finish();
    waitForEnd();
    EXPECT_EQ(engine().chunkSizes.back(), 160000u);
    EXPECT_EQ(durations, (QList<qint64>{20, 40, 50}));
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->status(), localized("longform.status_completed"));
    EXPECT_EQ(record()->status, TranscriptStatus::completed);
    EXPECT_EQ(record()->text, "chunk 1 chunk 2 chunk 3");
    EXPECT_EQ(record()->durationSeconds, 50);
    EXPECT_TRUE(controller->isTranscriptSaved());
    EXPECT_FALSE(coordinator.owner());
    EXPECT_EQ(input().stops, 1);
    ASSERT_EQ(usage.ended.size(), 1);
    EXPECT_EQ(usage.ended.front().first, usage.begun.front());
    EXPECT_EQ(usage.ended.front().second, (LongFormUsageOutcome{false, true, true, false}));
}

// Each chunk's text is written as the user's replacement rules say, in the transcript and
// in the history record; a chunk the rules empty adds nothing.
TEST_F(LongFormCaptureControllerTest, ChunksAreWrittenAsTheReplacementRulesSay)
{
    ASSERT_FALSE(replacements.add({QStringLiteral("quill vane"), QStringLiteral("Quillvane")}));
    ASSERT_FALSE(replacements.add({QStringLiteral("um"), QString()}));
    engine().texts = {QStringLiteral("Um, quill vane works."), QStringLiteral("Um."), QStringLiteral("QUILL VANE")};
    startRecording();
    input().speak(50);
    EXPECT_EQ(controller->transcript(), QStringLiteral("Quillvane works."));
    controller->finish();
    waitForEnd();
    EXPECT_EQ(controller->transcript(), QStringLiteral("Quillvane works. Quillvane"));
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->text, QStringLiteral("Quillvane works. Quillvane"));
}

TEST_F(LongFormCaptureControllerTest, PauseFlushesAShortChunkAndTheNextCountsFromThere)
{
    startRecording();
    input().speak(7);
    controller->pause();
    EXPECT_EQ(controller->status(), localized("longform.status_pausing"));
    EXPECT_TRUE(controller->isSystemCaptureTransitioning());
    controller->finish(); // ignored while the pause is on its way
    EXPECT_EQ(controller->phase(), Phase::paused);
    waitForPause();
    EXPECT_EQ(controller->status(), localized("longform.status_paused"));
    EXPECT_EQ(engine().chunkSizes, std::vector<std::size_t>{112000});
    EXPECT_EQ(controller->savedDurationSeconds(), 7);

    controller->setTranscript(QStringLiteral("edited while paused"));
    controller->saveEditedTranscript(controller->transcript());
    EXPECT_EQ(record()->text, "edited while paused");
    EXPECT_EQ(record()->status, TranscriptStatus::capturing);

    controller->resume();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::recording; }, 10000));
    EXPECT_FALSE(controller->isSystemCaptureTransitioning());
    input().speak(20);
    EXPECT_EQ(engine().chunkSizes, (std::vector<std::size_t>{112000, fullChunk}));
    EXPECT_EQ(controller->transcript(), "edited while paused chunk 2");
    controller->finish();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(record()->durationSeconds, 27);
}

TEST_F(LongFormCaptureControllerTest, NoSpeechEndsCompletedWithNeitherRecordNorAudio)
{
    ASSERT_TRUE(history->setRawAudioHistoryEnabled(true));
    engine().texts = {QStringLiteral("  "), QString()};
    startRecording();
    input().speak(3);
    controller->finish();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->status(), localized("longform.status_no_speech"));
    EXPECT_TRUE(history->transcripts().isEmpty());
    EXPECT_TRUE(history->rawAudioAssets().isEmpty());
    EXPECT_TRUE(rawAudioItems().isEmpty()) << rawAudioItems().join(' ').toStdString();
}

TEST_F(LongFormCaptureControllerTest, EngineFailureOnTheThirdChunkKeepsTheFirstTwo)
{
    engine().failingCall = 3;
    startRecording();
    input().speak(65);
    waitForEnd();
    EXPECT_EQ(engine().chunkSizes.size(), 3u); // no final chunk asked for after the failure
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_EQ(controller->status(),
              localized("longform.status_incomplete").arg(QStringLiteral("Whisper transcription failed.")));
    EXPECT_EQ(controller->transcript(), "chunk 1 chunk 2");
    EXPECT_EQ(record()->status, TranscriptStatus::incomplete);
    EXPECT_EQ(record()->durationSeconds, 40);
    EXPECT_FALSE(coordinator.owner());
    EXPECT_EQ(input().stops, 1);
    ASSERT_EQ(usage.ended.size(), 1);
    EXPECT_TRUE(usage.ended.front().second.isPartial);
}

TEST_F(LongFormCaptureControllerTest, InputFailureStillRecognisesTheBufferedAudio)
{
    startRecording();
    input().speak(25);
    input().fail(StreamingMicrophoneError::processingFellBehind);
    waitForEnd();
    EXPECT_EQ(engine().chunkSizes, (std::vector<std::size_t>{fullChunk, 80000}));
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_EQ(controller->status(), localized("longform.status_incomplete")
                                        .arg(localized("longform.error_processing_fell_behind")));
    EXPECT_EQ(record()->text, "chunk 1 chunk 2");
    EXPECT_EQ(record()->durationSeconds, 25);
    EXPECT_EQ(record()->status, TranscriptStatus::incomplete);
}

TEST_F(LongFormCaptureControllerTest, RawAudioIsKeptWithTheTranscriptAndHoldsEverySample)
{
    ASSERT_TRUE(history->setRawAudioHistoryEnabled(true));
    startRecording();
    input().speak(25);
    controller->finish();
    waitForEnd();
    ASSERT_EQ(controller->phase(), Phase::completed);
    EXPECT_FALSE(controller->rawAudioHistorySaveFailed());
    ASSERT_TRUE(history->rawAudioAssets().contains(*controller->savedTranscriptID()));
    const RawAudioHistoryAsset asset = history->rawAudioAssets().value(*controller->savedTranscriptID());
    EXPECT_EQ(asset.durationSeconds, 25);
    const auto file = independent::readRawAudio(
        QByteArray(32, 'k'), readBytes(root.path() + QStringLiteral("/Quillvane/AudioHistory/") + asset.fileName));
    EXPECT_TRUE(file.hasTerminator);
    EXPECT_EQ(file.pcm().size(), 25 * 16000 * 2);
    EXPECT_EQ(rawAudioItems(), QStringList{asset.fileName});
}

TEST_F(LongFormCaptureControllerTest, RawAudioSwitchedOffDuringARecordingIsDiscardedAtOnce)
{
    ASSERT_TRUE(history->setRawAudioHistoryEnabled(true));
    startRecording();
    input().speak(3);
    EXPECT_EQ(rawAudioItems().size(), 1);
    ASSERT_TRUE(history->setRawAudioHistoryEnabled(false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return rawAudioItems().isEmpty(); }, 10000));
    input().speak(20);
    controller->finish();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->status(), localized("longform.status_completed"));
    EXPECT_FALSE(controller->rawAudioHistorySaveFailed());
    EXPECT_TRUE(history->rawAudioAssets().isEmpty());
}

// A full disk stands in as a file-size limit: the raw audio fails, the recording does not.
TEST_F(LongFormCaptureControllerTest, FullDiskLosesTheRawAudioButNotTheRecording)
{
    ASSERT_TRUE(history->setRawAudioHistoryEnabled(true));
    startRecording();
    fileSystem->appendBudget = 300000; // the second sealed chunk does not fit
    input().speak(25);
    EXPECT_TRUE(controller->rawAudioHistorySaveFailed());
    EXPECT_EQ(controller->phase(), Phase::recording);
    controller->finish();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->status(), localized("longform.status_audio_history_save_failed"));
    EXPECT_EQ(record()->text, "chunk 1 chunk 2");
    EXPECT_EQ(record()->status, TranscriptStatus::completed);
    EXPECT_TRUE(rawAudioItems().isEmpty()) << rawAudioItems().join(' ').toStdString();
}

TEST_F(LongFormCaptureControllerTest, SleepEndsTheRecordingIncompleteWithTheInterruption)
{
    for (bool paused : {false, true}) {
        controller = makeController();
        startRecording();
        input().speak(5);
        if (paused) {
            controller->pause();
            waitForPause();
        }
        willSleep.sleepNow();
        EXPECT_EQ(controller->phase(), Phase::finalizing);
        waitForEnd();
        const QString interrupted =
            localized("longform.status_capture_failed").arg(localized("longform.error_capture_interrupted"));
        EXPECT_EQ(controller->phase(), Phase::incomplete) << paused;
        EXPECT_EQ(controller->status(), interrupted) << paused;
        EXPECT_EQ(record()->status, TranscriptStatus::incomplete);
        EXPECT_EQ(record()->durationSeconds, 5);
        EXPECT_FALSE(coordinator.owner());
    }
}

TEST_F(LongFormCaptureControllerTest, SleepDuringAChunksRecognitionKeepsItsText)
{
    startRecording();
    engine().holdsNext = true;
    input().speak(20);
    willSleep.sleepNow();
    EXPECT_EQ(controller->phase(), Phase::finalizing);
    engine().gate.open();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_EQ(record()->text, "chunk 1");
    EXPECT_EQ(record()->status, TranscriptStatus::incomplete);
}

// After a failed pause every end clears the transition, so quitting does not wait for
// ever and the next recording can be finished.
TEST_F(LongFormCaptureControllerTest, FailedPauseEndsTheRecordingAndClearsTheTransition)
{
    inputs.next->pauseError = StreamingMicrophoneError::interrupted;
    startRecording();
    input().speak(2);
    controller->pause();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_FALSE(controller->isSystemCaptureTransitioning());
    awaitTask(controller->prepareForTermination());
}

TEST_F(LongFormCaptureControllerTest, FailedResumeIsACaptureFailure)
{
    inputs.next->resumeError = LongFormInputError::audioServer(QStringLiteral("Connection terminated"));
    startRecording();
    controller->pause();
    waitForPause();
    controller->resume();
    waitForEnd();
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_FALSE(controller->isSystemCaptureTransitioning());
    EXPECT_EQ(controller->status(), localized("longform.status_capture_failed")
                                        .arg(localized("longform.error_audio_server").arg("Connection terminated")));
}

TEST_F(LongFormCaptureControllerTest, StartFailuresSayWhyAndSystemAudioMustBeChosenAgain)
{
    inputs.next->startError = StreamingMicrophoneError::couldNotPrepareInput;
    controller->start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::ready; }, 10000));
    EXPECT_EQ(controller->status(),
              localized("longform.status_capture_failed").arg(localized("longform.error_input_format")));
    EXPECT_EQ(controller->selectedSource(), Source::microphone);
    EXPECT_FALSE(coordinator.owner());

    controller->selectSource(Source::microphoneAndMacAudio);
    inputs.next->startError = ScreenCaptureAudioError::permissionDenied;
    controller->start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->selectedSource(); }, 10000));
    EXPECT_EQ(inputs.kinds.back(), LongFormInputKind::microphoneAndSystemAudio);
    EXPECT_EQ(controller->phase(), Phase::ready);
    EXPECT_TRUE(controller->systemAudioAccessDenied());
    EXPECT_EQ(controller->status(), localized("longform.status_system_audio_failed")
                                        .arg(localized("longform.error_system_audio_permission")));
    controller->start();
    EXPECT_EQ(controller->status(), localized("longform.status_choose_source"));
    EXPECT_TRUE(history->transcripts().isEmpty());
}

TEST_F(LongFormCaptureControllerTest, HistoryFailuresAtStartStopTheInputAndLeaveNoRecord)
{
    struct Case {
        const char* name;
        std::function<void(LongFormCaptureControllerTest&)> arrange;
        const char* status;
        const char* reported;
    };
    const std::vector<Case> cases = {
        {"record not written", [](auto& test) { test.fileSystem->failReplace = true; },
         "longform.status_history_save_failed", "history.save_failed"},
        {"raw-audio file not created",
         [](auto& test) {
             ASSERT_TRUE(test.history->setRawAudioHistoryEnabled(true));
             test.fileSystem->failCreate = true;
         },
         "longform.status_audio_history_start_failed", "history.raw_audio_save_failed"},
    };
    for (const Case& testCase : cases) {
        testCase.arrange(*this);
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::ready && inputs.last; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return inputs.last->stops == 1; }, 10000)) << testCase.name;
        EXPECT_EQ(controller->status(), localized(testCase.status)) << testCase.name;
        EXPECT_EQ(history->errorMessage(), localized(testCase.reported)) << testCase.name;
        EXPECT_FALSE(coordinator.owner()) << testCase.name;
        *fileSystem = FaultyFileSystem();
        EXPECT_TRUE(history->transcripts().isEmpty()) << testCase.name;
        inputs.last.reset();
    }
}

TEST_F(LongFormCaptureControllerTest, NewRecordingNeverThrowsUnsavedTextAway)
{
    startRecording();
    input().speak(1);
    controller->finish();
    waitForEnd();
    controller->setTranscript(QStringLiteral("chunk 1, edited"));
    controller->startNewRecording();
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->status(), localized("longform.status_history_save_failed"));

    controller->saveEditedTranscript(controller->transcript());
    EXPECT_EQ(record()->text, "chunk 1, edited");
    EXPECT_EQ(record()->status, TranscriptStatus::completed);
    controller->startNewRecording();
    EXPECT_EQ(controller->phase(), Phase::ready);
    EXPECT_TRUE(controller->transcript().isEmpty());
    EXPECT_FALSE(controller->savedTranscriptID());
}

// The user deletes the recording under review from the history: nothing is left to
// save, so the screen neither says "not saved" nor refuses the next recording. Another
// record's deletion changes nothing.
TEST_F(LongFormCaptureControllerTest, DeletingTheReviewedRecordingFromTheHistoryEndsItsReview)
{
    ASSERT_TRUE(history->saveTranscript(QStringLiteral("dictated"), TranscriptSource::pushToTalk));
    startRecording();
    input().speak(1);
    controller->finish();
    waitForEnd();
    const auto reviewed = controller->savedTranscriptID();
    ASSERT_TRUE(reviewed);
    ASSERT_TRUE(controller->isTranscriptSaved());
    for (const SavedTranscript& other : history->transcripts()) {
        if (other.id != *reviewed)
            ASSERT_TRUE(history->deleteTranscript(other.id));
    }
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(controller->savedTranscriptID(), reviewed);

    ASSERT_TRUE(history->deleteTranscript(*reviewed));
    EXPECT_EQ(controller->phase(), Phase::ready);
    EXPECT_TRUE(controller->transcript().isEmpty());
    EXPECT_FALSE(controller->hasUnsavedTranscript());
    startRecording();
}

TEST_F(LongFormCaptureControllerTest, OpensSavedLongFormRecordsForReview)
{
    const auto completed = history->beginLongFormTranscript(TranscriptCaptureMode::microphoneAndMacAudio);
    ASSERT_TRUE(completed);
    ASSERT_TRUE(history->finishLongFormTranscript(completed.value().id, QStringLiteral("done"), 42, true));
    const auto interrupted = history->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(history->finishLongFormTranscript(interrupted.value().id, QStringLiteral("cut"), 7, false));
    ASSERT_TRUE(history->saveTranscript(QStringLiteral("dictated"), TranscriptSource::pushToTalk));

    for (const SavedTranscript& saved : history->transcripts()) {
        controller->openSavedTranscript(saved);
        if (saved.source == TranscriptSource::pushToTalk) {
            EXPECT_NE(controller->transcript(), "dictated");
            continue;
        }
        const bool isCompleted = saved.status == TranscriptStatus::completed;
        EXPECT_EQ(controller->phase(), isCompleted ? Phase::completed : Phase::incomplete);
        EXPECT_EQ(controller->status(),
                  localized(isCompleted ? "longform.status_completed" : "longform.status_recovered"));
        EXPECT_EQ(controller->transcript(), saved.text);
        EXPECT_EQ(controller->savedDurationSeconds(), saved.durationSeconds.value_or(0));
        EXPECT_EQ(controller->selectedSource(),
                  isCompleted ? Source::microphoneAndMacAudio : Source::microphone);
        EXPECT_TRUE(controller->isTranscriptSaved());
    }
}

TEST_F(LongFormCaptureControllerTest, QuittingFinishesTheRecordingAndWaitsForItsRecord)
{
    startRecording();
    input().speak(5);
    engine().holdsNext = true;
    bool terminated = false;
    auto quitting = [&]() -> QCoro::Task<> {
        QCoro::Task<> preparing = controller->prepareForTermination();
        co_await preparing;
        terminated = true;
    };
    QCoro::Task<> running = quitting();
    EXPECT_EQ(controller->phase(), Phase::finalizing);
    QTest::qWait(20);
    EXPECT_FALSE(terminated); // the last chunk is still being recognised
    engine().gate.open();
    awaitTask(std::move(running));
    EXPECT_EQ(controller->phase(), Phase::completed);
    EXPECT_EQ(record()->status, TranscriptStatus::completed);
    EXPECT_EQ(record()->text, "chunk 1");

    controller->startNewRecording();
    controller->start();
    EXPECT_EQ(controller->phase(), Phase::ready);
}

TEST_F(LongFormCaptureControllerTest, DurationLimitFinishesTheRecording)
{
    controller = makeController(2);
    startRecording();
    input().speak(1);
    waitForEnd();
    EXPECT_EQ(controller->elapsedSeconds(), 2);
    EXPECT_EQ(controller->phase(), Phase::completed);
}

TEST_F(LongFormCaptureControllerTest, PermissionRefreshAndSettingsPages)
{
    permission.state = RecordPermission::State::denied;
    controller->refreshMicrophonePermission();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->microphoneAccessDenied(); }, 10000));
    EXPECT_EQ(controller->status(), localized("longform.status_microphone_denied"));
    permission.state = RecordPermission::State::granted;
    controller->refreshMicrophonePermission();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->hasMicrophonePermission(); }, 10000));
    EXPECT_EQ(controller->status(), localized("longform.status_ready"));

    controller->openMicrophoneSettings();
    EXPECT_EQ(controller->status(), localized("longform.status_settings_opened"));
    settings.opens = false;
    controller->openMicrophoneSettings();
    EXPECT_EQ(controller->status(), localized("longform.status_open_settings_failed"));
    controller->openSystemAudioSettings();
    EXPECT_EQ(controller->status(), localized("longform.status_open_system_audio_settings_failed"));
    EXPECT_EQ(settings.anchors, (QStringList{"Privacy_Microphone", "Privacy_Microphone", "Privacy_ScreenCapture"}));
}

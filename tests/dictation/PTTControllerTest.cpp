#include "core/Localization.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/support/QStringPrinter.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::fakes;
using Owner = CaptureActivityCoordinator::Owner;
using Outcome = PushToTalkUsageOutcome;

namespace {

class PTTControllerTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new controller on new fakes, listening for the key.
    void fresh(bool withInsertion = true)
    {
        m_harness.reset();
        m_harness = std::make_unique<ControllerHarness>();
        h().build(withInsertion);
        c().refreshFnInput();
        ASSERT_TRUE(c().isListeningForFn());
    }

    ControllerHarness& h() { return *m_harness; }
    PTTController& c() { return h().controller(); }
    void press() { h().keys.press(++m_time); }
    void release() { h().keys.release(++m_time); }
    // Key down, the microphone hears audio, key up.
    void dictate(const std::vector<float>& audio)
    {
        press();
        h().capture().hear(audio);
        release();
    }
    bool isIdle()
    {
        return !c().isCapturing() && !c().isFinalizing() && !c().isRecovering() && !h().coordinator.isBusy();
    }
    bool waitForIdle() { return h().waitUntil([this] { return isIdle(); }); }
    int capturesStarted() { return int(h().log.count(QStringLiteral("capture.start"))); }

    std::unique_ptr<ControllerHarness> m_harness;
    qint64 m_time = 1000;
};

// The whole gesture: the microphone starts before the focus is inspected, the
// recording is recognised once the key is up, the text goes into the field and is
// kept in the list; the coordinator is free again.
TEST_F(PTTControllerTest, KeyDownToVerifiedInsertion)
{
    press();
    EXPECT_TRUE(c().isCapturing());
    EXPECT_EQ(h().coordinator.owner(), Owner::pushToTalk);
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::recording);
    EXPECT_EQ(c().status(), localized("ptt.status_recording"));
    EXPECT_EQ(h().usage.begun, 1);
    ASSERT_TRUE(h().waitUntil([&] { return c().capturedTarget().has_value(); }));
    EXPECT_LT(h().log.indexOf(QStringLiteral("capture.start")), h().log.indexOf(QStringLiteral("inspect")));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.target_captured"));
    EXPECT_EQ(h().capsule.lastIcon, QStringLiteral("text-editor"));
    EXPECT_EQ(h().capsule.lastBounds, QRectF(10, 20, 300, 40));

    h().capture().hear(speech(1.5));
    release();
    EXPECT_TRUE(c().isFinalizing());
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::finalizing);
    ASSERT_TRUE(waitForIdle());

    ASSERT_FALSE(h().recognizer->calls.empty());
    EXPECT_EQ(h().recognizer->calls.back().sampleCount, 24000u);
    EXPECT_FALSE(h().recognizer->calls.back().stop.stop_requested());
    EXPECT_EQ(h().insertion.insertedTexts, QStringList {QStringLiteral("hello there")});
    EXPECT_TRUE(c().wasInserted());
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
    EXPECT_FALSE(c().finalizedTextForRecovery());
    EXPECT_EQ(c().preservedTranscripts()->count(), 1);
    EXPECT_TRUE(c().preservedTranscripts()->hasUncopiedEntry());
    EXPECT_EQ(h().usage.ended, (std::vector<std::pair<int, Outcome>> {{1, Outcome::success}}));
    EXPECT_FALSE(c().capsuleState());
    EXPECT_EQ(c().status(), localized("ptt.status_ready"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_insert_verified"));
    EXPECT_TRUE(h().announcer.announced.contains(localized("ptt.status_finalizing")));
    EXPECT_TRUE(c().hasUnresolvedDictationWork());
}

// Every 2 s the whole recording so far is recognised, once it is a second long; a
// failed pass only says so and the recording goes on.
TEST_F(PTTControllerTest, PartialPassesRecogniseTheRecordingSoFar)
{
    press();
    h().capture().hear(speech(0.6));
    QTest::qWait(100);
    EXPECT_TRUE(h().recognizer->calls.empty()) << "a pass ran on less than a second";

    h().recognizer->answers = {Result<QString, WhisperTranscriptionError>(WhisperTranscriptionError::transcriptionFailed()),
                               Result<QString, WhisperTranscriptionError>(QStringLiteral("partial text"))};
    h().capture().hear(speech(0.6));
    ASSERT_TRUE(h().waitUntil([&] { return c().recoveryStatus() == localized("ptt.partial_failed"); }));
    EXPECT_TRUE(c().isCapturing());
    ASSERT_TRUE(h().waitUntil([&] { return c().partialText() == QStringLiteral("partial text"); }));
    EXPECT_EQ(h().recognizer->calls.front().sampleCount, 19200u);
    release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
}

// A partial pass running at key-up is told to stop, its text is dropped, and the
// final pass starts only after it has ended.
TEST_F(PTTControllerTest, KeyUpStopsTheRunningPartialPassBeforeTheFinalOne)
{
    press();
    h().recognizer->holdsPasses = true;
    h().recognizer->answers = {Result<QString, WhisperTranscriptionError>(QStringLiteral("stale partial"))};
    h().capture().hear(speech(1.5));
    ASSERT_TRUE(h().waitUntil([&] { return h().recognizer->calls.size() == 1; }));
    h().recognizer->holdsPasses = false;
    release();
    EXPECT_TRUE(h().recognizer->calls.front().stop.stop_requested());
    h().settle();
    EXPECT_EQ(h().recognizer->calls.size(), 1u) << "the final pass competed with the partial one";
    EXPECT_TRUE(h().coordinator.isBusy());

    h().recognizer->release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(h().recognizer->calls.size(), 2u);
    EXPECT_TRUE(c().partialText().isEmpty());
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
}

struct Refusal {
    const char* name;
    std::function<void(ControllerHarness&)> arrange;
    const char* statusKey;
    std::optional<PTTCapsuleState> capsule;
    std::optional<Owner> owner;
};

// A key press that cannot record says why in the capsule, where the user is typing,
// and in the status; the microphone stays closed and the coordinator as it was. A
// button press says it in the window alone.
TEST_F(PTTControllerTest, RefusedPressesSayWhyWhereTheUserIs)
{
    using Kind = AudioCaptureError::Kind;
    using State = MicrophonePermission::State;
    const std::vector<Refusal> refusals = {
        {"no model", [](auto& harness) { harness.model.setRecognizer(nullptr); }, "ptt.status_model_missing",
         PTTCapsuleState::modelUnavailable, {}},
        {"a model still loading",
         [](auto& harness) {
             harness.model.loading = true;
             harness.model.setRecognizer(nullptr);
         },
         "ptt.status_model_not_ready", PTTCapsuleState::modelLoading, {}},
        {"a long-form recording", [](auto& harness) { (void)harness.coordinator.acquire(Owner::longForm); },
         "ptt.status_capture_busy", PTTCapsuleState::captureBusy, Owner::longForm},
        {"an update installing", [](auto& harness) { harness.coordinator.beginInstallingUpdate(); },
         "ptt.status_capture_busy", PTTCapsuleState::captureBusy, {}},
        {"microphone denied", [](auto& harness) { harness.microphone.state = State::denied; },
         "ptt.status_microphone_denied", PTTCapsuleState::microphoneUnavailable, {}},
        {"no audio server, asked again",
         [](auto& harness) { harness.microphone.state = harness.microphone.answer = State::unavailable; },
         "ptt.status_microphone_unavailable", PTTCapsuleState::microphoneUnavailable, {}},
        {"the server refuses the stream",
         [](auto& harness) { harness.capture().startError = AudioCaptureError(Kind::accessDenied); },
         "ptt.status_microphone_denied", PTTCapsuleState::microphoneUnavailable, {}},
        // The server has outputs' monitors left, which are no microphone.
        {"no input to record from",
         [](auto& harness) { harness.capture().startError = AudioCaptureError(Kind::couldNotPrepareInput); },
         "ptt.status_no_microphone", PTTCapsuleState::noMicrophone, {}},
    };
    for (const bool fromKey : {true, false}) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(refusal.name) + (fromKey ? " by the key" : " by a button"));
            fresh();
            refusal.arrange(h());
            if (fromKey)
                press();
            else
                c().requestCapture(false);
            h().settle();
            EXPECT_EQ(c().status(), localized(refusal.statusKey));
            EXPECT_EQ(c().capsuleState(), refusal.capsule);
            EXPECT_EQ(h().capsule.isVisible, fromKey);
            if (fromKey && !h().capsule.shown.empty())
                EXPECT_EQ(h().capsule.shown.back(), refusal.capsule);
            EXPECT_EQ(h().coordinator.owner(), refusal.owner);
            EXPECT_FALSE(c().isCapturing());
            EXPECT_FALSE(h().capture().isRecording);
            EXPECT_EQ(h().usage.begun, 0);
        }
    }
}

// An attempt that recorded nothing never blocks the next one: the audio kept from a
// silent dictation stays droppable when a press meets no audio server, and the server
// is asked again at the next press, which records once it is back.
TEST_F(PTTControllerTest, APressThatRecordedNothingNeverBlocksTheNext)
{
    dictate(silence(2));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(c().capsuleState(), PTTCapsuleState::noSpeech);

    h().microphone.state = h().microphone.answer = MicrophonePermission::State::unavailable;
    press();
    ASSERT_TRUE(h().waitUntil([&] { return c().capsuleState() == PTTCapsuleState::microphoneUnavailable; }));
    release();
    EXPECT_TRUE(c().canStartNewCapture());

    h().microphone.answer = MicrophonePermission::State::granted;
    press();
    ASSERT_TRUE(h().waitUntil([&] { return c().isCapturing(); })) << c().status().toStdString();
    EXPECT_TRUE(c().recordedAudioForRetry().empty());
    EXPECT_EQ(h().microphone.requests, 2);
}

// The capsule of a refused press goes by itself, and the controller forgets it with it.
TEST_F(PTTControllerTest, ARefusedPressIsForgottenWithItsCapsule)
{
    h().model.setRecognizer(nullptr);
    press();
    ASSERT_EQ(c().capsuleState(), PTTCapsuleState::modelUnavailable);
    EXPECT_TRUE(h().waitUntil([&] { return !c().capsuleState(); }));
}

// The stream that will not start: its reason is in the status and nothing was recorded.
TEST_F(PTTControllerTest, StreamThatCannotStart)
{
    const AudioCaptureError error(AudioCaptureError::Kind::engineStartFailed, QStringLiteral("Timeout"));
    h().capture().startError = error;
    press();
    EXPECT_EQ(c().status(), localized("ptt.status_capture_error").arg(error.description()));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_audio_not_captured"));
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::captureFailure);
    EXPECT_FALSE(h().coordinator.isBusy());
    EXPECT_FALSE(c().capturedTarget());
}

struct TextlessEnd {
    const char* name;
    std::function<void(ControllerHarness&)> beforeKeyUp;
    std::vector<float> audio;
    QString status;
    PTTCapsuleState capsule;
    bool keepsAudio;
    std::optional<Outcome> reported;
    // What the next key press does: records anew (dropping the audio) or asks for the
    // kept attempt to be resolved first.
    bool nextPressRecords;
};

// Recordings that give no text: each says why, keeps what can be retried, reports its
// usage outcome when it is final, and frees the coordinator.
TEST_F(PTTControllerTest, RecordingsThatGiveNoText)
{
    const auto noop = [](ControllerHarness&) {};
    const std::vector<TextlessEnd> ends = {
        {"no audio", noop, {}, localized("ptt.status_no_audio"), PTTCapsuleState::noAudio, false, Outcome::failed, true},
        {"silence", noop, silence(2), localized("ptt.status_no_speech"), PTTCapsuleState::noSpeech, true, Outcome::failed, true},
        {"speech but no words", [](auto& harness) { harness.recognizer->defaultText.clear(); }, speech(2),
         localized("ptt.status_no_speech"), PTTCapsuleState::noSpeech, true, Outcome::failed, true},
        {"a recognition error",
         [](auto& harness) { harness.recognizer->answers = {WhisperTranscriptionError::transcriptionFailed()}; }, speech(2),
         localized("ptt.status_recognition_error")
             .arg(WhisperTranscriptionError::transcriptionFailed().description()),
         PTTCapsuleState::recognitionFailure, true, {}, false},
        {"the engine gone by key-up", [](auto& harness) { harness.model.setRecognizer(nullptr); }, speech(2),
         localized("ptt.status_model_not_ready"), PTTCapsuleState::recognitionFailure, true, {}, false},
    };
    for (const TextlessEnd& end : ends) {
        SCOPED_TRACE(end.name);
        fresh();
        press();
        h().capture().hear(end.audio);
        end.beforeKeyUp(h());
        release();
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(c().status(), end.status);
        EXPECT_EQ(c().capsuleState(), end.capsule);
        EXPECT_EQ(c().recordedAudioForRetry().size(), end.keepsAudio ? end.audio.size() : 0u);
        EXPECT_TRUE(c().finalText().isEmpty());
        if (end.reported)
            EXPECT_EQ(h().usage.ended, (std::vector<std::pair<int, Outcome>> {{1, *end.reported}}));
        else
            EXPECT_TRUE(h().usage.ended.empty());
        EXPECT_TRUE(h().insertion.insertedTexts.isEmpty());

        h().model.setRecognizer(h().recognizer);
        press();
        EXPECT_EQ(c().isCapturing(), end.nextPressRecords);
        if (end.nextPressRecords)
            EXPECT_TRUE(c().recordedAudioForRetry().empty());
        else
            EXPECT_EQ(c().status(), localized("ptt.status_resolve_recovery"));
        EXPECT_EQ(capturesStarted(), end.nextPressRecords ? 2 : 1);
    }
}

// Without speech the engine is not asked at all: it would make words up.
TEST_F(PTTControllerTest, SilenceNeverReachesTheEngine)
{
    press();
    h().capture().hear(silence(3));
    QTest::qWait(100);
    release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(h().recognizer->calls.empty());
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::noSpeech);
}

// A missed recording is forgotten by itself after 2 s; a kept failure is not.
TEST_F(PTTControllerTest, NoAudioClearsItselfAfterItsDelay)
{
    dictate({});
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::noAudio);
    EXPECT_TRUE(h().waitUntil([&] { return !c().capsuleState(); }));
}

// No field had the focus: the text is kept for copying with its usage attempt still
// open. The key sets it aside in the list and records anew; a button may not.
TEST_F(PTTControllerTest, TextWithoutATargetIsKeptForCopying)
{
    h().insertion.target.reset();
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_target_unavailable"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.copy_paste_guidance"));
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::insertionFailure);
    EXPECT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));
    EXPECT_FALSE(c().wasInserted());
    EXPECT_TRUE(h().usage.ended.empty());
    EXPECT_TRUE(h().insertion.insertedTexts.isEmpty());
    EXPECT_TRUE(h().waitUntil([&] { return !c().capsuleState(); })) << "the insertion failure did not clear";

    c().requestCapture(false);
    EXPECT_FALSE(c().isCapturing());
    EXPECT_EQ(c().status(), localized("ptt.status_resolve_recovery"));

    press();
    EXPECT_TRUE(c().isCapturing());
    ASSERT_EQ(c().preservedTranscripts()->count(), 1);
    const PTTPreviousTranscript kept = c().preservedTranscripts()->entries().front();
    EXPECT_EQ(kept.text, QStringLiteral("hello there"));
    ASSERT_TRUE(kept.usageAttempt);
    EXPECT_EQ(static_cast<FakeUsageAttempt&>(*kept.usageAttempt).number, 1);
    EXPECT_EQ(h().usage.begun, 2);
    EXPECT_TRUE(h().usage.ended.empty());
}

// An application that shows nothing focused on the bus gets words that say why.
TEST_F(PTTControllerTest, TextForAnApplicationHidingItsFieldsIsKeptWithTheReason)
{
    h().insertion.target.reset();
    h().insertion.focusHidden = true;
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_focus_hidden"));
    EXPECT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));
    EXPECT_FALSE(c().wasInserted());
}

// The composition root has no insertion yet: every text ends as kept for copying.
TEST_F(PTTControllerTest, WithoutAnInsertionEveryTextIsKept)
{
    fresh(false);
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_target_unavailable"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.copy_paste_guidance"));
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
}

// What the insertion reports decides what the controller keeps.
TEST_F(PTTControllerTest, InsertionOutcomes)
{
    h().insertion.outcome = {InsertionOutcome::Kind::failed, InsertionFailure::focusChanged, 0, InsertionSnapshot {}};
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_focus_changed"));
    EXPECT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));

    // Typed text cannot be read back: it goes to the list with its open attempt.
    fresh();
    h().insertion.outcome = {InsertionOutcome::Kind::typedUnverified};
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_ready"));
    EXPECT_FALSE(c().wasInserted());
    EXPECT_FALSE(c().finalizedTextForRecovery());
    ASSERT_EQ(c().preservedTranscripts()->count(), 1);
    EXPECT_TRUE(c().preservedTranscripts()->entries().front().usageAttempt);
    EXPECT_TRUE(h().usage.ended.empty());
    EXPECT_FALSE(c().capsuleState());
}

// Cancel drops the recording at once but frees the coordinator only when the partial
// pass has ended; during finalisation it does nothing.
TEST_F(PTTControllerTest, CancelWaitsForThePartialPassBeforeFreeingTheMicrophone)
{
    press();
    h().recognizer->holdsPasses = true;
    h().capture().hear(speech(1.5));
    ASSERT_TRUE(h().waitUntil([&] { return h().recognizer->calls.size() == 1; }));
    c().cancel();
    release();
    EXPECT_FALSE(c().isCapturing());
    EXPECT_EQ(c().status(), localized("ptt.status_cancelled"));
    EXPECT_EQ(h().usage.ended, (std::vector<std::pair<int, Outcome>> {{1, Outcome::canceled}}));
    EXPECT_TRUE(c().recordedAudioForRetry().empty());
    h().settle();
    EXPECT_TRUE(h().coordinator.isBusy()) << "freed while a partial pass still used the engine";
    h().recognizer->release();
    EXPECT_TRUE(h().waitUntil([&] { return !h().coordinator.isBusy(); }));

    h().recognizer->holdsPasses = true;
    dictate(speech(1.5));
    ASSERT_TRUE(h().waitUntil([&] { return h().recognizer->calls.size() == 2; }));
    c().cancel();
    EXPECT_TRUE(c().isFinalizing());
    h().recognizer->holdsPasses = false;
    h().recognizer->release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
}

// A gap in the recording abandons the attempt, once however often it is reported.
TEST_F(PTTControllerTest, GapInTheRecordingAbandonsTheAttemptOnce)
{
    press();
    h().capture().hear(speech(1.0));
    h().capture().gap = AudioCaptureError(AudioCaptureError::Kind::couldNotConvertInput);
    h().capture().onFailure(*h().capture().gap);
    h().capture().onFailure(*h().capture().gap);
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(c().hasCaptureFailure());
    EXPECT_EQ(c().status(), localized("ptt.status_audio_conversion_failed"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_capture_incomplete"));
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::captureFailure);
    EXPECT_TRUE(c().recordedAudioForRetry().empty());
    EXPECT_EQ(h().usage.ended, (std::vector<std::pair<int, Outcome>> {{1, Outcome::failed}}));
    release();
    h().settle();
    EXPECT_TRUE(h().recognizer->calls.empty());
    EXPECT_FALSE(c().isFinalizing());
}

// A failure wind-down during finalisation frees the coordinator while the final pass
// still runs; when that pass ends after a new dictation began, it changes nothing.
TEST_F(PTTControllerTest, LateResultOfAnEndedAttemptChangesNothing)
{
    press();
    h().capture().hear(speech(1.5));
    h().recognizer->holdsPasses = true;
    release();
    ASSERT_TRUE(h().waitUntil([&] { return h().recognizer->calls.size() == 1; }));
    h().capture().onFailure(AudioCaptureError(AudioCaptureError::Kind::couldNotConvertInput));
    ASSERT_TRUE(h().waitUntil([&] { return !h().coordinator.isBusy(); }));

    h().recognizer->holdsPasses = false;
    press();
    ASSERT_TRUE(c().isCapturing());
    h().recognizer->release();
    h().settle();
    EXPECT_TRUE(c().isCapturing());
    EXPECT_EQ(h().coordinator.owner(), Owner::pushToTalk);
    EXPECT_TRUE(c().finalText().isEmpty());
    EXPECT_TRUE(h().insertion.insertedTexts.isEmpty());
}

// The stream ending by itself (a source gone, the server gone) ends the recording as
// the key would, keeps what was said, and says why.
TEST_F(PTTControllerTest, LostInputEndsTheRecordingAsAKeyUp)
{
    press();
    h().capture().hear(speech(1.5));
    const AudioCaptureError lost(AudioCaptureError::Kind::inputLost, QStringLiteral("Connection terminated"));
    h().capture().onFailure(lost);
    ASSERT_TRUE(h().waitUntil([&] { return !c().isCapturing(); }));
    EXPECT_TRUE(h().announcer.announced.contains(localized("ptt.status_recording_ended").arg(lost.description())));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(h().recognizer->calls.back().sampleCount, 24000u);
    EXPECT_EQ(h().insertion.insertedTexts, QStringList {QStringLiteral("hello there")});
    release();
    EXPECT_FALSE(c().isCapturing());
}

// A second key press while the first dictation is being recognised is ignored.
TEST_F(PTTControllerTest, KeyPressWhileFinalisingIsIgnored)
{
    h().recognizer->holdsPasses = true;
    dictate(speech(1.5));
    ASSERT_TRUE(h().waitUntil([&] { return h().recognizer->calls.size() == 1; }));
    press();
    release();
    EXPECT_EQ(capturesStarted(), 1);
    EXPECT_EQ(c().status(), localized("ptt.status_finalizing"));
    h().recognizer->release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
    EXPECT_EQ(h().insertion.insertedTexts.size(), 1);
}

// Asking the audio server for the microphone: a key released before the answer
// records nothing and frees the coordinator; one still held records.
TEST_F(PTTControllerTest, MicrophoneAnsweredAfterTheKeyCameUp)
{
    h().microphone.state = MicrophonePermission::State::undetermined;
    h().microphone.holdsAnswer = true;
    press();
    EXPECT_TRUE(c().isRecovering());
    EXPECT_EQ(c().status(), localized("ptt.status_requesting_microphone"));
    EXPECT_TRUE(h().coordinator.isBusy());
    release();
    h().microphone.giveAnswer();
    ASSERT_TRUE(h().waitUntil([&] { return !c().isRecovering(); }));
    EXPECT_EQ(c().status(), localized("ptt.status_hold_fn_to_retry"));
    EXPECT_FALSE(h().coordinator.isBusy());
    EXPECT_EQ(capturesStarted(), 0);
    EXPECT_TRUE(c().hasMicrophonePermission());

    h().microphone.state = MicrophonePermission::State::undetermined;
    press();
    h().microphone.giveAnswer();
    ASSERT_TRUE(h().waitUntil([&] { return c().isCapturing(); }));
    EXPECT_EQ(h().microphone.requests, 2);
}

} // namespace

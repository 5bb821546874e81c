// The recovery actions on a dictation that did not end in its field, on the
// controller's fakes and a real history store.
#include "core/Localization.h"
#include "history/TranscriptHistoryStore.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/history/HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace quillvane;
using namespace quillvane::fakes;
using Owner = CaptureActivityCoordinator::Owner;
using Outcome = PushToTalkUsageOutcome;
using Kind = InsertionOutcome::Kind;

namespace {

InsertionOutcome failedInsertion()
{
    InsertionOutcome outcome;
    outcome.kind = Kind::failed;
    outcome.failure = InsertionFailure::focusChanged;
    return outcome;
}

WhisperTranscriptionError recognitionError()
{
    return WhisperTranscriptionError::transcriptionFailed();
}

class PTTControllerRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h().clipboard.held = QStringLiteral("the user's own clipboard");
        h().build();
        c().refreshFnInput();
        ASSERT_TRUE(c().isListeningForFn());
    }

    ControllerHarness& h() { return m_harness; }
    PTTController& c() { return h().controller(); }
    void dictate(const std::vector<float>& audio)
    {
        h().keys.press(++m_time);
        h().capture().hear(audio);
        h().keys.release(++m_time);
    }
    bool isIdle()
    {
        return !c().isCapturing() && !c().isFinalizing() && !c().isRecovering() && !h().coordinator.isBusy();
    }
    bool waitForIdle() { return h().waitUntil([this] { return isIdle(); }); }
    // A dictation whose text could not be inserted: kept for copying, attempt open.
    void keepTextAfterFailedInsertion()
    {
        h().insertion.outcome = failedInsertion();
        dictate(speech(1.5));
        ASSERT_TRUE(waitForIdle());
        ASSERT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));
    }
    // A dictation whose recognition failed: audio kept, attempt open.
    void keepAudioAfterRecognitionError()
    {
        h().recognizer->answers.push_back(recognitionError());
        dictate(speech(1.5));
        ASSERT_TRUE(waitForIdle());
        ASSERT_FALSE(c().recordedAudioForRetry().empty());
        ASSERT_TRUE(c().canRetryRecognition());
    }
    std::vector<Outcome> reported() const
    {
        std::vector<Outcome> outcomes;
        for (const auto& [attempt, outcome] : m_harness.usage.ended)
            outcomes.push_back(outcome);
        return outcomes;
    }

    ControllerHarness m_harness;
    qint64 m_time = 1000;
};

TEST_F(PTTControllerRecoveryTest, CopyingTheKeptTextReportsOnceAndAFailedCopyKeepsTheClipboard)
{
    keepTextAfterFailedInsertion();

    h().clipboard.accepts = false;
    c().copyRecoveryText();
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.copy_failed"));
    EXPECT_FALSE(c().hasCopiedRecovery());
    EXPECT_EQ(h().clipboard.held, QStringLiteral("the user's own clipboard"));
    EXPECT_TRUE(reported().empty());
    EXPECT_TRUE(c().hasUnresolvedDictationWork());

    h().clipboard.accepts = true;
    c().copyRecoveryText();
    c().copyRecoveryText();
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.copy_succeeded"));
    EXPECT_TRUE(c().hasCopiedRecovery());
    EXPECT_EQ(h().clipboard.held, QStringLiteral("hello there"));
    EXPECT_EQ(reported(), std::vector<Outcome>{Outcome::copyOnlyRecovery});
    EXPECT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));
}

TEST_F(PTTControllerRecoveryTest, AListEntryCarriesItsAttemptUntilItIsCopied)
{
    keepTextAfterFailedInsertion();
    h().insertion.outcome = InsertionOutcome{Kind::verified};
    dictate(speech(1.5)); // the key moves the pending text into the list
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(c().preservedTranscripts()->count(), 2);
    const QUuid first = c().preservedTranscripts()->entries().at(0).id;
    EXPECT_EQ(reported(), std::vector<Outcome>{Outcome::success}); // the second dictation

    h().clipboard.accepts = false;
    c().copyPreservedTranscript(first);
    EXPECT_FALSE(c().preservedTranscripts()->entries().at(0).wasCopied);

    h().clipboard.accepts = true;
    c().copyPreservedTranscript(first);
    c().copyPreservedTranscript(first);
    c().copyPreservedTranscript(QUuid::createUuid());
    EXPECT_TRUE(c().preservedTranscripts()->entries().at(0).wasCopied);
    EXPECT_EQ(reported(), (std::vector<Outcome>{Outcome::success, Outcome::copyOnlyRecovery}));
    EXPECT_EQ(h().usage.ended.back().first, 1);

    EXPECT_TRUE(c().hasUnresolvedDictationWork());
    c().copyPreservedTranscript(c().preservedTranscripts()->entries().at(1).id);
    EXPECT_FALSE(c().hasUnresolvedDictationWork());
}

// Closing the result page of a text that was not inserted keeps the text in the list,
// ready to copy, and frees the screen; the texts kept nowhere else are counted for the
// question at quit: not inserted ones until copied, inserted ones never.
TEST_F(PTTControllerRecoveryTest, ClosingAKeptTextsPageKeepsItInTheListAndCountsIt)
{
    h().insertion.outcome = InsertionOutcome{Kind::verified};
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(c().canSetResultAside());
    EXPECT_EQ(c().keptTextCount(), 0);

    keepTextAfterFailedInsertion();
    EXPECT_EQ(c().keptTextCount(), 1);
    ASSERT_TRUE(c().canSetResultAside());
    EXPECT_FALSE(c().canStartNewCapture());
    c().setResultAside();
    EXPECT_FALSE(c().hasRecoveryText());
    EXPECT_FALSE(c().canSetResultAside());
    EXPECT_TRUE(c().canStartNewCapture());
    EXPECT_FALSE(c().capsuleState());
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_preserved_for_next_capture"));
    ASSERT_EQ(c().preservedTranscripts()->count(), 2);
    EXPECT_EQ(c().preservedTranscripts()->entries().back().text, QStringLiteral("hello there"));
    EXPECT_EQ(c().keptTextCount(), 1);

    // Copied first, then closed: nothing is kept only here any more.
    keepTextAfterFailedInsertion();
    EXPECT_EQ(c().keptTextCount(), 2);
    c().copyRecoveryText();
    c().setResultAside();
    EXPECT_TRUE(c().preservedTranscripts()->entries().back().wasCopied);
    EXPECT_EQ(c().keptTextCount(), 1);
    c().copyPreservedTranscript(c().preservedTranscripts()->entries().at(1).id);
    EXPECT_EQ(c().keptTextCount(), 0);
}

struct RetryCase {
    const char* name;
    Result<QString, WhisperTranscriptionError> answer;
    bool audioKept;
    bool inserted;
    const char* status;
    std::optional<PTTCapsuleState> capsule;
    std::vector<Outcome> reported;
};

class Retries : public PTTControllerRecoveryTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retries, RecogniseTheKeptAudioAgainAndFreeTheMicrophone)
{
    keepAudioAfterRecognitionError();
    h().recognizer->answers.push_back(GetParam().answer);

    c().retryRecognition();
    ASSERT_TRUE(waitForIdle());

    EXPECT_EQ(!c().recordedAudioForRetry().empty(), GetParam().audioKept);
    EXPECT_EQ(c().wasInserted(), GetParam().inserted);
    const QString status = localized(GetParam().status);
    EXPECT_EQ(c().status(), GetParam().answer ? status : status.arg(GetParam().answer.error().description()));
    EXPECT_EQ(c().capsuleState(), GetParam().capsule);
    EXPECT_EQ(reported(), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Retries,
    ::testing::Values(
        RetryCase{"Text", QStringLiteral("hello again"), false, true, "ptt.status_ready", std::nullopt,
                  {Outcome::success}},
        RetryCase{"NoSpeech", QString(), true, false, "ptt.status_no_speech", PTTCapsuleState::noSpeech,
                  {Outcome::failed}},
        RetryCase{"Error", recognitionError(), true, false, "ptt.status_recognition_error",
                  PTTCapsuleState::recognitionFailure, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PTTControllerRecoveryTest, ARetryRunsOnceAndNothingElseTouchesItsAttempt)
{
    keepAudioAfterRecognitionError();
    h().recognizer->holdsPasses = true;
    c().retryRecognition();
    EXPECT_TRUE(c().isRecovering());
    EXPECT_TRUE(h().coordinator.isBusy());
    const std::size_t passes = h().recognizer->calls.size();

    c().retryRecognition();
    c().discardAttempt();
    EXPECT_EQ(h().recognizer->calls.size(), passes);
    EXPECT_FALSE(c().canRetryRecognition());

    h().recognizer->release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(h().insertion.insertedTexts.count(QStringLiteral("hello there")), 1);
    EXPECT_TRUE(c().wasInserted());
}

TEST_F(PTTControllerRecoveryTest, ARetryWaitsForTheMicrophone)
{
    keepAudioAfterRecognitionError();
    ASSERT_TRUE(h().coordinator.acquire(Owner::longForm));
    const std::size_t passes = h().recognizer->calls.size();

    c().retryRecognition();

    EXPECT_EQ(c().status(), localized("ptt.status_capture_busy"));
    EXPECT_EQ(h().recognizer->calls.size(), passes);
    EXPECT_TRUE(c().canRetryRecognition());
}

TEST_F(PTTControllerRecoveryTest, DiscardDropsKeptAudioButNeverAKeptText)
{
    keepTextAfterFailedInsertion();
    c().discardAttempt();
    EXPECT_EQ(c().finalizedTextForRecovery(), QStringLiteral("hello there"));
    EXPECT_TRUE(reported().empty());

    c().copyRecoveryText();
    h().insertion.outcome = InsertionOutcome{Kind::verified};
    h().recognizer->answers.push_back(recognitionError());
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(c().canRetryRecognition());

    c().discardAttempt();

    EXPECT_TRUE(c().recordedAudioForRetry().empty());
    EXPECT_TRUE(h().capture().recorded.empty());
    EXPECT_FALSE(c().capturedTarget());
    EXPECT_EQ(c().status(), localized("ptt.status_attempt_discarded"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_discarded"));
    EXPECT_FALSE(c().capsuleState());
    EXPECT_EQ(reported().back(), Outcome::failed);
    EXPECT_TRUE(c().canStartNewCapture());
}

// The screens bind to what may be offered: every change of it is announced, through a
// kept text, its copy, kept audio, a retry, a discard and the microphone taken by
// another recording.
TEST_F(PTTControllerRecoveryTest, TheOfferedActionsAnnounceEveryChange)
{
    using Actions = std::array<bool, 4>;
    const auto actions = [&] {
        return Actions{c().isModelReady(), c().canStartNewCapture(), c().hasRecoveryText(), c().canRetryRecognition()};
    };
    Actions announced = actions();
    QObject::connect(&c(), &PTTController::availableActionsChanged, [&] { announced = actions(); });
    std::vector<Actions> seen{announced};
    const auto expectAnnounced = [&](const char* step) {
        h().settle();
        EXPECT_EQ(announced, actions()) << step;
        seen.push_back(actions());
    };

    h().model.setRecognizer(nullptr);
    expectAnnounced("model unloaded");
    h().model.setRecognizer(h().recognizer);
    expectAnnounced("model loaded");
    keepTextAfterFailedInsertion();
    expectAnnounced("text kept");
    c().copyRecoveryText();
    expectAnnounced("text copied");
    h().insertion.outcome = InsertionOutcome{Kind::verified};
    keepAudioAfterRecognitionError();
    expectAnnounced("audio kept");
    ASSERT_TRUE(h().coordinator.acquire(Owner::longForm));
    expectAnnounced("microphone taken");
    h().coordinator.release(Owner::longForm);
    expectAnnounced("microphone given back");
    c().retryRecognition();
    expectAnnounced("retried");
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    expectAnnounced("dictated");

    // Each action was both on and off along the way, so each was followed.
    for (std::size_t action = 0; action < 4; ++action)
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Actions& a) { return a[action]; })
                    && std::any_of(seen.begin(), seen.end(), [&](const Actions& a) { return !a[action]; }))
            << "action " << action;
}

class HistorySaves : public PTTControllerRecoveryTest {
protected:
    void SetUp() override
    {
        fileSystem = std::make_shared<test::FaultyFileSystem>();
        HistoryStoreEnvironment environment;
        environment.storageDirectory = folder.path();
        environment.encryptionKey = test::testKey();
        environment.fileSystem = fileSystem;
        store = std::make_unique<TranscriptHistoryStore>(h().defaults, environment);
        h().history = store.get();
        PTTControllerRecoveryTest::SetUp();
    }

    QTemporaryDir folder;
    std::shared_ptr<test::FaultyFileSystem> fileSystem;
    std::unique_ptr<TranscriptHistoryStore> store;
};

TEST_F(HistorySaves, AVerifiedInsertionIsSavedOnceAndNotAfterDone)
{
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(c().wasInserted());

    c().saveToHistory();
    c().saveToHistory();
    EXPECT_TRUE(c().wasSaved());
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::savedToHistory);
    EXPECT_EQ(c().status(), localized("ptt.status_saved_to_history"));
    ASSERT_EQ(store->transcripts().size(), 1);
    EXPECT_EQ(store->transcripts().front().text, QStringLiteral("hello there"));
    EXPECT_EQ(store->transcripts().front().source, TranscriptSource::pushToTalk);

    c().done();
    EXPECT_FALSE(c().wasInserted());
    EXPECT_TRUE(c().finalText().isEmpty());
    EXPECT_EQ(c().status(), localized("ptt.status_ready"));
    EXPECT_EQ(c().recoveryStatus(), localized("ptt.recovery_idle"));
    c().saveToHistory();
    EXPECT_EQ(store->transcripts().size(), 1);
}

TEST_F(HistorySaves, AFailedSaveSaysSoInTheHistoryAndCanBeTriedAgain)
{
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    fileSystem->failReplace = true;

    c().saveToHistory();

    EXPECT_FALSE(c().wasSaved());
    EXPECT_EQ(store->errorMessage(), localized("history.save_failed"));
    EXPECT_TRUE(c().wasInserted());

    fileSystem->failReplace = false;
    c().saveToHistory();
    EXPECT_TRUE(c().wasSaved());
    EXPECT_TRUE(c().preservedTranscripts()->entries().back().wasSaved);
}

// The user's replacement rules shape the partial text, the text inserted (also after a
// retry) and what the history keeps; a text the rules remove entirely is no speech.
TEST_F(HistorySaves, TheTextAsTheRulesWriteItIsShownInsertedAndSaved)
{
    ASSERT_FALSE(h().replacements.add({QStringLiteral("hello"), QStringLiteral("Grüß dich")}));
    ASSERT_FALSE(h().replacements.add({QStringLiteral("there"), QString()}));
    h().recognizer->language = QStringLiteral("de");
    h().recognizer->answers = {QStringLiteral("hello there, friend")};
    h().keys.press(++m_time);
    h().capture().hear(speech(1.2));
    ASSERT_TRUE(h().waitUntil([&] { return c().partialText() == QStringLiteral("Grüß dich, friend"); }))
        << c().partialText().toStdString();
    EXPECT_EQ(c().finalLanguage(), QString()) << "known once the final pass is done";
    h().keys.release(++m_time);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(h().insertion.insertedTexts, QStringList {QStringLiteral("Grüß dich")});
    EXPECT_EQ(c().finalLanguage(), QStringLiteral("de"));
    c().saveToHistory();
    ASSERT_EQ(store->transcripts().size(), 1);
    EXPECT_EQ(store->transcripts().front().text, QStringLiteral("Grüß dich"));

    h().recognizer->answers = {recognitionError(), QStringLiteral("there hello")};
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(c().canRetryRecognition());
    EXPECT_EQ(c().finalLanguage(), QString());
    c().retryRecognition();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(h().insertion.insertedTexts.back(), QStringLiteral("Grüß dich"));
    EXPECT_EQ(c().preservedTranscripts()->entries().back().text, QStringLiteral("Grüß dich"));

    h().recognizer->answers = {QStringLiteral("There.")};
    dictate(speech(1.5));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(c().status(), localized("ptt.status_no_speech"));
    EXPECT_EQ(h().insertion.insertedTexts.size(), 2);
}

// The window saves any text of the list, once; a text saved there is no longer held
// only by this session. A failed save says so in the history and can be tried again.
TEST_F(HistorySaves, AListEntrySavesOnceAndIsThenKeptByTheHistory)
{
    keepTextAfterFailedInsertion();
    c().setResultAside();
    const QUuid kept = c().preservedTranscripts()->entries().back().id;
    ASSERT_EQ(c().keptTextCount(), 1);

    fileSystem->failReplace = true;
    c().savePreservedTranscript(kept);
    EXPECT_EQ(store->errorMessage(), localized("history.save_failed"));
    EXPECT_FALSE(c().preservedTranscripts()->entries().back().wasSaved);
    EXPECT_EQ(c().keptTextCount(), 1);

    fileSystem->failReplace = false;
    c().savePreservedTranscript(kept);
    c().savePreservedTranscript(kept);
    ASSERT_EQ(store->transcripts().size(), 1);
    EXPECT_EQ(store->transcripts().front().text, QStringLiteral("hello there"));
    EXPECT_TRUE(c().preservedTranscripts()->entries().back().wasSaved);
    EXPECT_EQ(c().keptTextCount(), 0);
}

} // namespace

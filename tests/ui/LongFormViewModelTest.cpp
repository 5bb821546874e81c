#include "ui/LongFormViewModel.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/longform/LongFormFakes.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::test;

namespace {

using Phase = LongFormCaptureController::Phase;
using Face = LongFormViewModel::Face;

// The screen's view over the real controller, its real history in a scratch folder,
// and fakes of the audio, the engine, the clipboard and the screen reader.
class LongFormViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HistoryStoreEnvironment environment;
        environment.storageDirectory = root.path() + QStringLiteral("/Quillvane");
        environment.encryptionKey = testKey();
        history = std::make_unique<TranscriptHistoryStore>(defaults, environment);
        LongFormCaptureServices services{recognizers, coordinator, *history, defaults, inputs, permission};
        services.timerPeriod = std::chrono::milliseconds(5);
        controller = std::make_unique<LongFormCaptureController>(services);
        view = std::make_unique<LongFormViewModel>(*controller, model, clipboard, &announcer, false,
                                                   std::chrono::milliseconds(50));
    }

    void TearDown() override
    {
        if (controller->isActive()) {
            controller->finish();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000));
        }
    }

    void startRecording()
    {
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::recording; }, 10000))
            << controller->status().toStdString();
    }

    void recordAndFinish(double seconds)
    {
        startRecording();
        inputs.last->speak(seconds);
        controller->finish();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000));
    }

    QString storedText(const QUuid& id) const
    {
        for (const SavedTranscript& record : history->transcripts()) {
            if (record.id == id)
                return record.text;
        }
        return QStringLiteral("<missing>");
    }

    QTemporaryDir root;
    UserDefaults defaults{root.path() + QStringLiteral("/defaults.json")};
    std::unique_ptr<TranscriptHistoryStore> history;
    CaptureActivityCoordinator coordinator;
    FakeRecognizerSource recognizers;
    FakeInputFactory inputs;
    FakeRecordPermission permission;
    TranscriptionModel model{[] { return std::optional<QString>(); }};
    fakes::FakeClipboard clipboard;
    fakes::FakeAnnouncer announcer;
    std::unique_ptr<LongFormCaptureController> controller;
    std::unique_ptr<LongFormViewModel> view;
};

} // namespace

TEST(LongFormViewRules, FacesFollowThePhase)
{
    const std::vector<std::pair<Phase, Face>> cases = {
        {Phase::ready, Face::SourceChoice},   {Phase::requestingPermission, Face::SourceChoice},
        {Phase::recording, Face::Live},       {Phase::paused, Face::Live},
        {Phase::finalizing, Face::Live},      {Phase::completed, Face::Review},
        {Phase::incomplete, Face::Review},
    };
    for (const auto& [phase, face] : cases)
        EXPECT_EQ(LongFormViewModel::faceFor(phase), face) << int(phase);
}

TEST(LongFormViewRules, ElapsedTimeIsMinutesAndZeroPaddedSeconds)
{
    const std::vector<std::pair<qint64, const char*>> cases = {
        {0, "0:00"}, {7, "0:07"}, {59, "0:59"}, {60, "1:00"}, {725, "12:05"}, {4500, "75:00"}, {-3, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LongFormViewModel::formatElapsed(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(LongFormViewRules, BarsSampleTheLevelsFromOldestToNewest)
{
    // 24 levels rising by one per step: bar n sits at n × 23 / 31 along them.
    QList<double> ramp;
    for (int i = 0; i < 24; ++i)
        ramp.append(i / 23.0);
    const QList<qreal> bars = LongFormViewModel::interpolateBars(ramp, Phase::recording, false);
    ASSERT_EQ(bars.size(), LongFormViewModel::barCount);
    for (int n = 0; n < LongFormViewModel::barCount; ++n)
        EXPECT_NEAR(bars[n], n / 31.0, 1e-9) << n;

    // Between two levels the bar blends them: bar 1 is 23/31 of the way from level 0 to 1.
    QList<double> step(24, 0.0);
    step[1] = 1.0;
    EXPECT_NEAR(LongFormViewModel::interpolateBars(step, Phase::recording, false)[1], 23.0 / 31.0, 1e-9);

    const QList<qreal> resting(LongFormViewModel::barCount, 0.0);
    EXPECT_EQ(LongFormViewModel::interpolateBars(ramp, Phase::paused, false), resting);
    EXPECT_EQ(LongFormViewModel::interpolateBars(ramp, Phase::finalizing, false), resting);
    EXPECT_EQ(LongFormViewModel::interpolateBars(ramp, Phase::recording, true), resting);
    EXPECT_EQ(LongFormViewModel::interpolateBars({}, Phase::recording, false), resting);
    EXPECT_EQ(LongFormViewModel::interpolateBars({0.5}, Phase::recording, false),
              QList<qreal>(LongFormViewModel::barCount, 0.5));
}

TEST_F(LongFormViewModelTest, SourceChoiceOffersTheModelRetryAndTakesTheSource)
{
    EXPECT_EQ(view->face(), Face::SourceChoice);
    EXPECT_EQ(view->selectedSourceIndex(), 0);
    EXPECT_TRUE(view->canRetryModel()); // nothing loaded, nothing loading
    view->chooseSource(1);
    EXPECT_EQ(controller->selectedSource(), LongFormCaptureController::Source::microphoneAndMacAudio);
    EXPECT_EQ(view->selectedSourceIndex(), 1);
    EXPECT_EQ(view->sourceLabel(), localized("longform.source_microphone_and_mac_audio"));
    view->chooseSource(7);
    EXPECT_EQ(view->selectedSourceIndex(), 1);
    view->chooseSource(0);

    startRecording();
    EXPECT_FALSE(view->canChooseSource());
    view->chooseSource(1);
    EXPECT_EQ(view->selectedSourceIndex(), 0);
}

TEST_F(LongFormViewModelTest, RecordingThroughPauseEditResumeAndStop)
{
    startRecording();
    EXPECT_EQ(view->face(), Face::Live);
    EXPECT_EQ(view->liveTitle(), localized("longform.recording_title"));
    EXPECT_TRUE(view->showsRibbon());
    EXPECT_FALSE(view->showsPausedTranscript());
    EXPECT_TRUE(view->showsPause() && view->showsStop() && !view->showsResume());
    EXPECT_EQ(view->emblemSymbol(), "mic.fill");

    QSignalSpy bars(view.get(), &LongFormViewModel::barLevelsChanged);
    inputs.last->speak(7);
    ASSERT_GE(bars.count(), 1);
    const QList<qreal> levels = view->barLevels();
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->elapsedSeconds() >= 2; }, 5000));
    EXPECT_EQ(view->elapsedText(), LongFormViewModel::formatElapsed(controller->elapsedSeconds()));

    announcer.announced.clear();
    controller->pause();
    // Until the checkpoint is handled: the pausing title, the ribbon at rest, no controls.
    EXPECT_EQ(view->liveTitle(), localized("longform.status_pausing"));
    EXPECT_TRUE(view->showsRibbon());
    EXPECT_TRUE(view->ribbonNoteShowsProgress());
    EXPECT_FALSE(view->showsPausedTranscript());
    EXPECT_FALSE(view->controlsEnabled());
    EXPECT_EQ(view->barLevels(), QList<qreal>(LongFormViewModel::barCount, 0.0));
    EXPECT_EQ(view->emblemSymbol(), "pause.fill");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isSystemCaptureTransitioning(); }, 10000));
    EXPECT_EQ(view->liveTitle(), localized("longform.paused_title"));
    EXPECT_EQ(view->liveGuidance(), localized("longform.pause_guidance"));
    EXPECT_FALSE(view->showsRibbon());
    EXPECT_TRUE(view->showsPausedTranscript());
    EXPECT_TRUE(view->controlsEnabled());
    EXPECT_TRUE(view->showsResume() && view->showsStop() && !view->showsPause());
    EXPECT_EQ(announcer.announced,
              QStringList({localized("longform.status_pausing"), localized("longform.status_paused")}));

    // The user's edit is the transcript and lands in the capturing record; the next
    // chunk follows it.
    const QUuid id = *controller->savedTranscriptID();
    view->editTranscript(QStringLiteral("edited while paused"));
    EXPECT_EQ(controller->transcript(), "edited while paused");
    EXPECT_EQ(storedText(id), "edited while paused");

    controller->resume();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->phase() == Phase::recording; }, 10000));
    inputs.last->speak(20);
    EXPECT_EQ(controller->transcript(), "edited while paused chunk 2");
    controller->finish();
    EXPECT_TRUE(view->showsRibbon());
    EXPECT_FALSE(view->showsPause() || view->showsResume() || view->showsStop());
    EXPECT_EQ(view->liveStatus(), localized("longform.status_finalizing"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000));

    EXPECT_EQ(view->face(), Face::Review);
    EXPECT_EQ(view->reviewSubtitle(), localized("longform.review_saved_subtitle"));
    EXPECT_EQ(view->savedLabel(), localized("longform.review_saved_label"));
    EXPECT_EQ(view->reviewMetadata(),
              localized("longform.review_metadata").arg(localized("longform.source_microphone"), "0:27"));
    EXPECT_FALSE(view->showsRetrySave());
    EXPECT_EQ(announcer.announced.mid(2),
              QStringList({localized("longform.status_recording"), localized("longform.status_finalizing"),
                           localized("longform.status_completed")}));
}

TEST_F(LongFormViewModelTest, AFailedResumeEndsTheRecordingWithoutAnnouncingAPause)
{
    startRecording();
    inputs.last->resumeError = LongFormInputError::audioServer(QStringLiteral("Connection terminated"));
    controller->pause();
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->showsPausedTranscript(); }, 10000));
    announcer.announced.clear();
    controller->resume();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isActive(); }, 10000));
    EXPECT_FALSE(announcer.announced.contains(localized("longform.status_paused"))) << announcer.announced.join('|').toStdString();
    EXPECT_EQ(announcer.announced.first(), localized("longform.status_finalizing"));
    EXPECT_EQ(view->face(), Face::Review);
}

TEST_F(LongFormViewModelTest, OnlyTheUsersEditsAreSaved)
{
    recordAndFinish(25);
    const QUuid first = *controller->savedTranscriptID();
    EXPECT_EQ(storedText(first), "chunk 1 chunk 2");

    // A new recording empties the transcript while the old record is still the one on
    // screen: that emptying must not reach the record.
    controller->startNewRecording();
    EXPECT_EQ(controller->transcript(), QString());
    EXPECT_EQ(storedText(first), "chunk 1 chunk 2");

    // Nor does a chunk's text, written by the controller itself, go through the editor's save.
    recognizers.engine->texts = {QStringLiteral("second")};
    recordAndFinish(3);
    const QUuid second = *controller->savedTranscriptID();
    EXPECT_EQ(storedText(second), "second");

    // Opening a saved record replaces the text on screen and leaves both records alone.
    ASSERT_TRUE(controller->openSavedTranscript(first));
    EXPECT_EQ(controller->transcript(), "chunk 1 chunk 2");
    EXPECT_EQ(storedText(second), "second");
    view->editTranscript(QStringLiteral("chunk 1, corrected"));
    EXPECT_EQ(storedText(first), "chunk 1, corrected");
    EXPECT_EQ(storedText(second), "second");
    EXPECT_TRUE(controller->isTranscriptSaved());
}

TEST_F(LongFormViewModelTest, OpeningASavedTranscriptByItsIdentifier)
{
    ASSERT_TRUE(history->saveTranscript(QStringLiteral("a dictation"), TranscriptSource::pushToTalk));
    const QUuid dictation = history->transcripts().first().id;
    const auto interrupted = history->beginLongFormTranscript(TranscriptCaptureMode::microphoneAndMacAudio);
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(history->finishLongFormTranscript(interrupted.value().id, QStringLiteral("cut short"), 40, false));

    EXPECT_FALSE(controller->openSavedTranscript(QUuid::createUuid()));
    EXPECT_FALSE(controller->openSavedTranscript(dictation));
    EXPECT_EQ(view->face(), Face::SourceChoice);

    ASSERT_TRUE(controller->openSavedTranscript(interrupted.value().id));
    EXPECT_EQ(view->face(), Face::Review);
    EXPECT_EQ(controller->phase(), Phase::incomplete);
    EXPECT_EQ(view->reviewSubtitle(), localized("longform.status_recovered"));
    EXPECT_EQ(view->reviewMetadata(),
              localized("longform.review_metadata")
                  .arg(localized("longform.source_microphone_and_mac_audio"), QStringLiteral("0:40")));
    EXPECT_EQ(announcer.announced.last(), localized("longform.status_incomplete_announcement"));
}

TEST_F(LongFormViewModelTest, CopyPutsThePlainTranscriptOnTheClipboardAndSaysSoForAWhile)
{
    view->copyTranscript(); // nothing to copy yet
    EXPECT_EQ(clipboard.held, QString());
    EXPECT_EQ(view->copyFeedback(), QString());

    recordAndFinish(3);
    struct Case {
        bool accepts;
        const char* feedbackKey;
    };
    for (const Case& c : {Case{true, "longform.status_copied"}, Case{false, "longform.status_copy_failed"}}) {
        clipboard.accepts = c.accepts;
        clipboard.held.clear();
        view->copyTranscript();
        EXPECT_EQ(clipboard.held, c.accepts ? QStringLiteral("chunk 1") : QString());
        EXPECT_EQ(view->copyFeedback(), localized(c.feedbackKey));
        EXPECT_EQ(announcer.announced.last(), localized(c.feedbackKey));
        EXPECT_TRUE(QTest::qWaitFor([this] { return view->copyFeedback().isEmpty(); }, 5000)) << c.feedbackKey;
    }

    // A change to the transcript makes the feedback stale at once.
    clipboard.accepts = true;
    view->copyTranscript();
    view->editTranscript(QStringLiteral("chunk 1 and more"));
    EXPECT_EQ(view->copyFeedback(), QString());
}

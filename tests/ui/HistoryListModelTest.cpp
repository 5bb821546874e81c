#include "core/Localization.h"
#include "tests/history/HistoryStoreFixture.h"
#include "tests/support/QStringPrinter.h"
#include "ui/HistoryListModel.h"
#include "ui/SearchFolding.h"

#include <QSignalSpy>
#include <QTest>

namespace quillvane::test {
namespace {

const QTimeZone kZone(QByteArrayLiteral("Europe/Berlin"));

class HistoryListModelTest : public HistoryStoreFixture {
protected:
    HistoryListModelTest()
    {
        // 4 March 2026, 22:00 in Berlin.
        clock->setNow(HistoryDate::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(22, 0), kZone)));
        store = openStore();
    }

    std::unique_ptr<HistoryListModel> makeModel()
    {
        HistoryListEnvironment environment;
        environment.clock = clock;
        environment.timeZone = kZone;
        environment.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
        environment.fold = [this](QStringView text) {
            ++folds;
            return foldedForSearch(text);
        };
        environment.undoPeriod = undoPeriod;
        auto model = std::make_unique<HistoryListModel>(environment);
        model->setStore(store.get());
        return model;
    }

    static QStringList column(const HistoryListModel& model, int role)
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values.append(model.data(model.index(row), role).toString());
        return values;
    }

    std::unique_ptr<TranscriptHistoryStore> store;
    int folds = 0;
    std::chrono::milliseconds undoPeriod{std::chrono::hours(1)};
};

TEST_F(HistoryListModelTest, RowsFollowTheStoreOrderAndTwoRunsOfOneDayStayApart)
{
    // The store keeps the order records were saved in, newest save first.
    saveDated(*store, "three days ago, first", 3 * day);
    saveDated(*store, "yesterday", day);
    saveDated(*store, "three days ago, again", 3 * day);
    saveDated(*store, "this evening", 60);
    const auto model = makeModel();

    EXPECT_EQ(column(*model, HistoryListModel::TextRole),
              QStringList({"this evening", "three days ago, again", "yesterday", "three days ago, first"}));
    // A list view starts a section wherever the title changes from the row before.
    EXPECT_EQ(column(*model, HistoryListModel::DayTitleRole),
              QStringList({localized("history.today"), "1 Mar 2026", localized("history.yesterday"), "1 Mar 2026"}));
}

TEST_F(HistoryListModelTest, DayTitlesTurnOverAtMidnight)
{
    saveDated(*store, "before midnight", 60);
    const auto model = makeModel();
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    ASSERT_EQ(column(*model, HistoryListModel::DayTitleRole), QStringList({localized("history.today")}));

    clock->advance(2 * 3600 - 1); // 23:59:59
    EXPECT_EQ(changes.size(), 0);
    clock->advance(1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>({HistoryListModel::DayTitleRole}));
    EXPECT_EQ(column(*model, HistoryListModel::DayTitleRole), QStringList({localized("history.yesterday")}));

    clock->advance(day);
    EXPECT_EQ(column(*model, HistoryListModel::DayTitleRole), QStringList({"4 Mar 2026"}));
}

TEST_F(HistoryListModelTest, SearchIgnoresCaseAndAccentsButNotSpaces)
{
    for (const char* text : {"Un café noir", "CAFÉ CRÈME", "cafeteria", "naïve", "nospace", "Straße"})
        ASSERT_TRUE(store->saveTranscript(QString::fromUtf8(text), TranscriptSource::pushToTalk));
    const auto model = makeModel();

    const struct {
        const char* search;
        QStringList found;
    } cases[] = {
        {"cafe", {"cafeteria", "CAFÉ CRÈME", "Un café noir"}},
        {"CAFÉ", {"cafeteria", "CAFÉ CRÈME", "Un café noir"}},
        {"creme", {"CAFÉ CRÈME"}},
        {"NAIVE", {"naïve"}},
        {" ", {"CAFÉ CRÈME", "Un café noir"}},
        {"straße", {"Straße"}},
        {"TERIA", {"cafeteria"}},
        {"", {"Straße", "nospace", "naïve", "cafeteria", "CAFÉ CRÈME", "Un café noir"}},
    };
    for (const auto& search : cases) {
        model->setSearchText(QString::fromUtf8(search.search));
        QStringList expected;
        for (const QString& text : search.found)
            expected.append(text);
        EXPECT_EQ(column(*model, HistoryListModel::TextRole), expected) << "searching for \"" << search.search << '"';
        EXPECT_EQ(model->hasMatches(), !expected.isEmpty());
        EXPECT_TRUE(model->hasVisibleTranscripts());
        EXPECT_TRUE(model->canClearHistory()) << "no match still lets the history be cleared";
    }
}

TEST_F(HistoryListModelTest, TextsAreFoldedOnceAndAgainOnlyWhenTheyChange)
{
    ASSERT_TRUE(store->saveTranscript("first", TranscriptSource::pushToTalk));
    ASSERT_TRUE(store->saveTranscript("second", TranscriptSource::pushToTalk));
    const auto model = makeModel();
    EXPECT_EQ(folds, 2);

    model->setSearchText("fir");
    model->setSearchText("firs");
    EXPECT_EQ(folds, 4) << "a keystroke folds the search text and nothing else";

    ASSERT_TRUE(store->saveTranscript("third", TranscriptSource::pushToTalk));
    EXPECT_EQ(folds, 5);

    // A recording rewrites its record with every chunk; it is hidden until it ends.
    const auto recording = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(recording);
    for (const char* text : {"chunk one", "chunk one two", "chunk one two three"})
        ASSERT_TRUE(store->updateCapturingTranscript(recording.value().id, text, 20));
    EXPECT_EQ(folds, 5);
    EXPECT_FALSE(model->canClearHistory()) << "clearing now would take the recording's record";
    ASSERT_TRUE(store->finishLongFormTranscript(recording.value().id, "first recording", 60, true));
    EXPECT_EQ(folds, 6);
    EXPECT_TRUE(model->canClearHistory());
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"first recording", "first"}));

    const QUuid edited = store->transcripts().last().id;
    ASSERT_TRUE(store->updateTranscript(edited, "primero"));
    EXPECT_EQ(folds, 7);
    model->setSearchText("prim");
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"primero"}));
}

TEST_F(HistoryListModelTest, StoreChangesMoveSingleRowsSoTheListKeepsItsPlace)
{
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(store->saveTranscript(text, TranscriptSource::pushToTalk));
    const auto model = makeModel();
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);

    model->deleteTranscript(model->data(model->index(1), HistoryListModel::TranscriptIdRole).toString());
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"c", "a"}));
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals[0][1].toInt(), 1);

    ASSERT_TRUE(store->saveTranscript("d", TranscriptSource::pushToTalk));
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"d", "c", "a"}));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0][1].toInt(), 0);
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(HistoryListModelTest, DeleteAndClearFailuresBecomeTheStoresMessage)
{
    ASSERT_TRUE(store->saveTranscript("kept?", TranscriptSource::pushToTalk));
    undoPeriod = std::chrono::milliseconds(50);
    const auto model = makeModel();

    fileSystem->failReplace = true;
    model->deleteTranscript(model->data(model->index(0), HistoryListModel::TranscriptIdRole).toString());
    EXPECT_EQ(model->rowCount(), 0);
    // The store deletes it once the undo period is over; that fails, and the row is back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->errorMessage() == localized("history.delete_failed"); }, 5000));
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"kept?"}));
    model->clearHistory();
    EXPECT_EQ(model->errorMessage(), localized("history.clear_failed"));
    EXPECT_EQ(model->rowCount(), 1);

    fileSystem->failReplace = false;
    model->clearHistory();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(model->hasVisibleTranscripts());
    EXPECT_FALSE(model->canClearHistory());
    EXPECT_TRUE(model->errorMessage().isEmpty());
}

// A deleted transcript leaves the list at once and the store only when the undo period
// ends, the next one is deleted or the list goes away; until then Undo brings it back.
TEST_F(HistoryListModelTest, ADeletedTranscriptCanBeBroughtBackUntilTheUndoPeriodEnds)
{
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(store->saveTranscript(text, TranscriptSource::pushToTalk));
    undoPeriod = std::chrono::milliseconds(200);
    auto model = makeModel();
    const auto idOf = [&](int row) { return model->data(model->index(row), HistoryListModel::TranscriptIdRole).toString(); };

    model->deleteTranscript(idOf(1));
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"c", "a"}));
    EXPECT_TRUE(model->canUndoDeletion());
    EXPECT_EQ(store->transcripts().size(), 3);
    model->undoDeletion();
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"c", "b", "a"}));
    EXPECT_FALSE(model->canUndoDeletion());

    model->deleteTranscript(idOf(1));
    model->deleteTranscript(idOf(0));
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"a"}));
    EXPECT_EQ(store->transcripts().size(), 2) << "the first deletion waits no longer once a second comes";
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->transcripts().size() == 1; }, 5000));
    EXPECT_FALSE(model->canUndoDeletion());
    model->undoDeletion();
    EXPECT_EQ(column(*model, HistoryListModel::TextRole), QStringList({"a"}));

    model->deleteTranscript(idOf(0));
    model.reset();
    EXPECT_TRUE(store->transcripts().isEmpty()) << "leaving the screen deletes what it had deleted";
}

TEST_F(HistoryListModelTest, FooterAndStorageErrorTextsFollowTheStore)
{
    const auto model = makeModel();
    QSignalSpy changes(model.get(), &HistoryListModel::storeStateChanged);
    EXPECT_TRUE(model->isUsable());
    EXPECT_EQ(model->retentionSummary(), localized("history.retention_summary_30_days"));
    EXPECT_EQ(model->rawAudioSummary(), localized("history.raw_audio_off"));
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    EXPECT_EQ(model->retentionSummary(), localized("history.retention_summary_7_days"));
    EXPECT_EQ(model->rawAudioSummary(), localized("history.raw_audio_on_7_days"));
    ASSERT_TRUE(store->setRetention(TranscriptRetention::thirtyDays));
    EXPECT_EQ(model->rawAudioSummary(), localized("history.raw_audio_on"));
    ASSERT_TRUE(store->setRetention(TranscriptRetention::noExpiry));
    EXPECT_EQ(model->rawAudioSummary(), localized("history.raw_audio_on_no_expiry"));
    EXPECT_GE(changes.size(), 2);
    EXPECT_EQ(model->storageErrorText(), localized("history.load_failed"));

    model->setStore(nullptr);
    EXPECT_FALSE(model->isUsable());
    EXPECT_EQ(model->rowCount(), 0);
}

TEST(HistoryRowTextTest, SourceLabelsAndDurations)
{
    using Mode = TranscriptCaptureMode;
    EXPECT_STREQ(HistoryListModel::sourceLabelKey(TranscriptSource::pushToTalk, Mode::microphoneAndMacAudio),
                 "history.source_ptt_saved");
    EXPECT_STREQ(HistoryListModel::sourceLabelKey(TranscriptSource::longForm, Mode::microphoneAndMacAudio),
                 "history.source_longform_system_audio");
    EXPECT_STREQ(HistoryListModel::sourceLabelKey(TranscriptSource::longForm, Mode::microphoneOnly),
                 "history.source_longform_microphone");
    EXPECT_STREQ(HistoryListModel::sourceLabelKey(TranscriptSource::longForm, std::nullopt),
                 "history.source_longform_microphone");

    const QString format = localized("history.duration_mm_ss");
    EXPECT_EQ(HistoryListModel::durationText(std::nullopt), QString());
    EXPECT_EQ(HistoryListModel::durationText(0), QString());
    EXPECT_EQ(HistoryListModel::durationText(125), format.arg(2).arg(QStringLiteral("05")));
    EXPECT_EQ(HistoryListModel::durationText(3600), format.arg(60).arg(QStringLiteral("00")));
}

} // namespace
} // namespace quillvane::test

#include "tests/history/HistoryStoreFixture.h"

#include <QSignalSpy>

#include <functional>

namespace quillvane {
namespace {

using StoreTest = test::HistoryStoreFixture;

TEST_F(StoreTest, AnEmptyDirectoryGivesAUsableEmptyStoreAndNoKey)
{
    const auto store = openStore();
    EXPECT_TRUE(store->isUsable());
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_TRUE(store->errorMessage().isEmpty());
    EXPECT_EQ(store->retention(), TranscriptRetention::thirtyDays);
    EXPECT_FALSE(store->rawAudioHistoryEnabled());
    EXPECT_EQ(secrets->lookups + secrets->adds, 0);
    EXPECT_FALSE(QFileInfo::exists(transcriptFile()));
}

TEST_F(StoreTest, SavesTrimmedCompletedRecordsNewestFirstAndKeepsThem)
{
    auto store = openStore();
    QSignalSpy changes(store.get(), &TranscriptHistoryStore::transcriptsChanged);
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("  first \n"), TranscriptSource::pushToTalk));
    clock->advance(5);
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("second"), TranscriptSource::longForm));
    EXPECT_EQ(changes.count(), 2);

    const SavedTranscript& newest = store->transcripts().first();
    EXPECT_EQ(textsOf(*store), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_EQ(newest.createdAt, clock->now());
    EXPECT_EQ(newest.status, TranscriptStatus::completed);
    EXPECT_FALSE(newest.captureMode);
    EXPECT_FALSE(newest.durationSeconds);
    EXPECT_EQ(textsOnDisk(), textsOf(*store));

    const QList<SavedTranscript> saved = store->transcripts();
    store.reset();
    EXPECT_EQ(openStore()->transcripts(), saved);
}

TEST_F(StoreTest, WhitespaceOnlyTextSavesNothingAndClearsNothing)
{
    const auto store = openStore();
    store->reportError(QStringLiteral("history.save_failed"));
    ASSERT_TRUE(store->saveTranscript(QStringLiteral(" \n\t\u00a0"), TranscriptSource::pushToTalk));
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_EQ(store->errorMessage(), localized("history.save_failed"));
    EXPECT_FALSE(QFileInfo::exists(transcriptFile()));
}

TEST_F(StoreTest, ExpiresARecordExactlyAtTheRetentionLimit)
{
    const double limit = 604800;
    auto store = openStore();
    saveDated(*store, QStringLiteral("at the limit"), limit);
    saveDated(*store, QStringLiteral("one second younger"), limit - 1);
    saveDated(*store, QStringLiteral("recent"), 10);

    // Through a retention change...
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    EXPECT_EQ(textsOf(*store), (QStringList{QStringLiteral("recent"), QStringLiteral("one second younger")}));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("transcriptRetention")), QStringLiteral("sevenDays"));

    // ...through the hourly purge...
    clock->advance(3600);
    EXPECT_EQ(textsOf(*store), QStringList{QStringLiteral("recent")});
    EXPECT_EQ(textsOnDisk(), QStringList{QStringLiteral("recent")});

    // ...and through the load filter, which also writes the file again.
    saveDated(*store, QStringLiteral("old enough"), limit - 3600);
    store.reset();
    clock->setNow(clock->now().addingSeconds(3600));
    store = openStore();
    EXPECT_EQ(textsOf(*store), QStringList{QStringLiteral("recent")});
    EXPECT_EQ(textsOnDisk(), QStringList{QStringLiteral("recent")});
}

TEST_F(StoreTest, NoExpiryKeepsEverything)
{
    auto store = openStore();
    ASSERT_TRUE(store->setRetention(TranscriptRetention::noExpiry));
    saveDated(*store, QStringLiteral("ancient"), 400 * day);
    clock->advance(3600);
    store.reset();
    EXPECT_EQ(textsOf(*openStore()), QStringList{QStringLiteral("ancient")});
}

TEST_F(StoreTest, ARecordingInProgressIsNeverExpiredButRecoveredAtTheNextStart)
{
    auto store = openStore();
    const auto silent = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    const auto speaking = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneAndMacAudio);
    ASSERT_TRUE(silent && speaking);
    EXPECT_EQ(speaking.value().status, TranscriptStatus::capturing);
    EXPECT_EQ(speaking.value().durationSeconds, 0);
    EXPECT_EQ(speaking.value().source, TranscriptSource::longForm);
    ASSERT_TRUE(store->updateCapturingTranscript(speaking.value().id, QStringLiteral(" so far "), 20));

    clock->advance(40 * day);
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    EXPECT_EQ(store->transcripts().size(), 2);

    // A crash: the next start finds both still capturing, well inside the retention.
    store.reset();
    clock->setNow(speaking.value().createdAt.addingSeconds(60));
    store = openStore();
    ASSERT_TRUE(store->isUsable());
    ASSERT_EQ(store->transcripts().size(), 1) << "a capturing record without text is dropped";
    const SavedTranscript& recovered = store->transcripts().first();
    EXPECT_EQ(recovered.id, speaking.value().id);
    EXPECT_EQ(recovered.status, TranscriptStatus::incomplete);
    EXPECT_EQ(recovered.text, QStringLiteral(" so far "));
    EXPECT_EQ(recovered.durationSeconds, 20);
    store.reset();
    EXPECT_EQ(openStore()->transcripts().first().status, TranscriptStatus::incomplete) << "recovery was written";
}

TEST_F(StoreTest, FinishingARecordingTrimsOrDeletesIt)
{
    const auto store = openStore();
    const auto kept = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    const auto blank = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(kept && blank);
    ASSERT_TRUE(store->finishLongFormTranscript(kept.value().id, QStringLiteral("\n words \n"), 61, false));
    ASSERT_TRUE(store->finishLongFormTranscript(blank.value().id, QStringLiteral("  "), 3, true));

    ASSERT_EQ(store->transcripts().size(), 1);
    const SavedTranscript& record = store->transcripts().first();
    EXPECT_EQ(record.text, QStringLiteral("words"));
    EXPECT_EQ(record.status, TranscriptStatus::incomplete);
    EXPECT_EQ(record.durationSeconds, 61);
    EXPECT_EQ(record.captureMode, TranscriptCaptureMode::microphoneOnly);
}

TEST_F(StoreTest, EditsNeedAnExistingRecord)
{
    const auto store = openStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("original"), TranscriptSource::pushToTalk));
    const QUuid id = store->transcripts().first().id;
    const QUuid unknown = QUuid::createUuid();

    const std::function<HistoryStatus()> unknownEdits[] = {
        [&] { return store->updateCapturingTranscript(unknown, QStringLiteral("x"), 1); },
        [&] { return store->finishLongFormTranscript(unknown, QStringLiteral("x"), 1, true); },
        [&] { return store->updateTranscript(unknown, QStringLiteral("x")); },
    };
    for (const auto& edit : unknownEdits) {
        const HistoryStatus status = edit();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), HistoryStorageError::transcriptNotFound);
    }
    EXPECT_TRUE(store->deleteTranscript(unknown)) << "deleting an unknown id is not an error";

    ASSERT_TRUE(store->updateTranscript(id, QStringLiteral(" edited "), std::nullopt));
    EXPECT_EQ(store->transcripts().first().text, QStringLiteral(" edited "));
    EXPECT_EQ(store->transcripts().first().status, TranscriptStatus::completed);
    ASSERT_TRUE(store->updateTranscript(id, QStringLiteral("again"), TranscriptStatus::incomplete));
    EXPECT_EQ(store->transcripts().first().status, TranscriptStatus::incomplete);
    ASSERT_TRUE(store->deleteTranscript(id));
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_TRUE(textsOnDisk().isEmpty());
}

TEST_F(StoreTest, ClearingKeepsTheRecordingInProgress)
{
    const auto store = openStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("dictated"), TranscriptSource::pushToTalk));
    const auto recording = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(store->clearHistory());
    ASSERT_EQ(store->transcripts().size(), 1);
    EXPECT_EQ(store->transcripts().first().id, recording.value().id);
    EXPECT_EQ(textsOnDisk(), QStringList{QString()});
}

TEST_F(StoreTest, ReadsItsSettingsFromTheUserDefaults)
{
    const struct {
        const char* name;
        std::function<void()> store;
        TranscriptRetention expected;
    } cases[] = {
        {"seven days", [&] { defaults.setString(QStringLiteral("transcriptRetention"), QStringLiteral("sevenDays")); },
         TranscriptRetention::sevenDays},
        {"no expiry", [&] { defaults.setString(QStringLiteral("transcriptRetention"), QStringLiteral("noExpiry")); },
         TranscriptRetention::noExpiry},
        {"unknown name", [&] { defaults.setString(QStringLiteral("transcriptRetention"), QStringLiteral("forever")); },
         TranscriptRetention::thirtyDays},
        {"other case", [&] { defaults.setString(QStringLiteral("transcriptRetention"), QStringLiteral("SevenDays")); },
         TranscriptRetention::thirtyDays},
        {"not a string", [&] { defaults.setInteger(QStringLiteral("transcriptRetention"), 0); },
         TranscriptRetention::thirtyDays},
    };
    for (const auto& testCase : cases) {
        testCase.store();
        EXPECT_EQ(openStore()->retention(), testCase.expected) << testCase.name;
    }
    defaults.setBool(QStringLiteral("rawAudioHistoryEnabled"), true);
    EXPECT_TRUE(openStore()->rawAudioHistoryEnabled());
}

TEST_F(StoreTest, SettingsChangesAreObservableAndStored)
{
    const auto store = openStore();
    QSignalSpy retentionChanges(store.get(), &TranscriptHistoryStore::retentionChanged);
    QSignalSpy rawAudioChanges(store.get(), &TranscriptHistoryStore::rawAudioHistoryEnabledChanged);
    QSignalSpy errorChanges(store.get(), &TranscriptHistoryStore::errorMessageChanged);

    ASSERT_TRUE(store->setRetention(TranscriptRetention::noExpiry));
    ASSERT_TRUE(store->setRetention(TranscriptRetention::noExpiry));
    EXPECT_EQ(retentionChanges.count(), 1);

    ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    EXPECT_EQ(rawAudioChanges.count(), 1);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("rawAudioHistoryEnabled")), true);

    store->reportError(QStringLiteral("history.delete_failed"));
    EXPECT_EQ(store->errorMessage(), localized("history.delete_failed"));
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("clears the error"), TranscriptSource::pushToTalk));
    EXPECT_TRUE(store->errorMessage().isEmpty());
    EXPECT_EQ(errorChanges.count(), 2);
}

TEST_F(StoreTest, AFailedWriteLeavesMemoryAndFileAsTheyWere)
{
    const auto store = openStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("kept"), TranscriptSource::pushToTalk));
    const auto recording = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(recording);
    const QList<SavedTranscript> before = store->transcripts();
    const QByteArray fileBefore = test::readBytes(transcriptFile());

    fileSystem->failReplace = true;
    QSignalSpy changes(store.get(), &TranscriptHistoryStore::transcriptsChanged);
    const std::function<HistoryStatus()> operations[] = {
        [&] { return store->saveTranscript(QStringLiteral("lost"), TranscriptSource::pushToTalk); },
        [&] { return store->updateCapturingTranscript(recording.value().id, QStringLiteral("x"), 1); },
        [&] { return store->finishLongFormTranscript(recording.value().id, QStringLiteral("x"), 1, true); },
        [&] { return store->updateTranscript(before.last().id, QStringLiteral("x")); },
        [&] { return store->deleteTranscript(before.last().id); },
        [&] { return store->clearHistory(); },
        [&] { return store->setRetention(TranscriptRetention::sevenDays); },
        [&] { return test::statusOf(store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly)); },
    };
    for (const auto& operation : operations) {
        const HistoryStatus status = operation();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), HistoryFileError::fileSystem);
    }
    EXPECT_EQ(store->transcripts(), before);
    EXPECT_EQ(store->retention(), TranscriptRetention::thirtyDays);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(test::readBytes(transcriptFile()), fileBefore);
    EXPECT_FALSE(defaults.contains(QStringLiteral("transcriptRetention")));
}

TEST_F(StoreTest, AFailedLoadMakesEveryChangeUnavailable)
{
    auto store = openStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("unreadable later"), TranscriptSource::pushToTalk));
    store.reset();
    QByteArray file = test::readBytes(transcriptFile());
    file[20] = char(file[20] ^ 0x10);
    test::writeBytes(transcriptFile(), file);

    store = openStore();
    EXPECT_FALSE(store->isUsable());
    EXPECT_EQ(store->errorMessage(), localized("history.load_failed"));
    EXPECT_TRUE(store->transcripts().isEmpty());

    const std::function<HistoryStatus()> operations[] = {
        [&] { return store->saveTranscript(QStringLiteral("x"), TranscriptSource::pushToTalk); },
        [&] { return test::statusOf(store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly)); },
        [&] { return store->updateCapturingTranscript(QUuid::createUuid(), QStringLiteral("x"), 1); },
        [&] { return store->finishLongFormTranscript(QUuid::createUuid(), QStringLiteral("x"), 1, true); },
        [&] { return store->finishLongFormTranscript(QUuid::createUuid(), QString(), 1, true); },
        [&] { return store->updateTranscript(QUuid::createUuid(), QStringLiteral("x")); },
        [&] { return store->deleteTranscript(QUuid::createUuid()); },
        [&] { return store->clearHistory(); },
        [&] { return store->setRetention(TranscriptRetention::noExpiry); },
        [&] { return store->setRawAudioHistoryEnabled(true); },
        [&] { return test::statusOf(store->makeRawAudioWriter()); },
    };
    for (const auto& operation : operations) {
        const HistoryStatus status = operation();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), HistoryStorageError::unavailable);
    }
    EXPECT_EQ(test::readBytes(transcriptFile()), file);
    clock->advance(3600); // the purge does nothing either
    EXPECT_EQ(store->errorMessage(), localized("history.load_failed"));
}

TEST_F(StoreTest, AFailedRecoveryMakesTheStoreUnusable)
{
    auto store = openStore();
    ASSERT_TRUE(store->updateCapturingTranscript(
        store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly).value().id, QStringLiteral("t"), 1));
    store.reset();

    fileSystem->failReplace = true;
    store = openStore();
    EXPECT_FALSE(store->isUsable());
    EXPECT_EQ(store->errorMessage(), localized("history.recovery_failed"));
    ASSERT_EQ(store->transcripts().size(), 1) << "the loaded records are still shown";
    EXPECT_EQ(store->transcripts().first().status, TranscriptStatus::capturing);
}

TEST_F(StoreTest, APurgeThatCannotWriteReportsInsteadOfThrowing)
{
    const auto store = openStore();
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    saveDated(*store, QStringLiteral("expiring"), 604800 - 1800);
    const QList<SavedTranscript> before = store->transcripts();

    fileSystem->failReplace = true;
    clock->advance(3600);
    EXPECT_EQ(store->errorMessage(), localized("history.save_failed"));
    EXPECT_EQ(store->transcripts(), before);

    fileSystem->failReplace = false;
    clock->advance(3600);
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_TRUE(store->errorMessage().isEmpty());
}

TEST_F(StoreTest, ThePurgeRunsHourlyAndEndsWithItsStore)
{
    auto store = openStore();
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    saveDated(*store, QStringLiteral("expiring"), 604800 - 1);
    EXPECT_EQ(clock->pendingSleeps(), 1);
    clock->advance(3599);
    EXPECT_EQ(store->transcripts().size(), 1) << "no purge before the hour is over";
    clock->advance(1);
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_EQ(clock->pendingSleeps(), 1) << "the next hour is waited for";

    store.reset();
    EXPECT_EQ(clock->pendingSleeps(), 0);
}

} // namespace
} // namespace quillvane

#include "history/HistoryCoding.h"
#include "tests/history/HistoryStoreFixture.h"

namespace quillvane {
namespace {

class RawAudioHistoryTest : public test::HistoryStoreFixture {
protected:
    void SetUp() override
    {
        store = openStore();
        ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    }

    // A long-form record with raw audio committed for it, as the long-form controller does.
    QUuid recordWithAudio(const QString& text, qint64 durationSeconds = 20)
    {
        const auto record = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
        EXPECT_TRUE(record);
        auto writer = store->makeRawAudioWriter();
        EXPECT_TRUE(writer && writer.value());
        EXPECT_TRUE(test::awaitTask(writer.value()->append(QList<float>(1600, 0.25f))));
        const auto finished = test::awaitTask(writer.value()->finish());
        EXPECT_TRUE(finished && finished.value());
        EXPECT_TRUE(store->finishLongFormTranscript(record.value().id, text, durationSeconds, true));
        EXPECT_TRUE(store->commitRawAudio(*finished.value(), record.value().id, record.value().createdAt,
                                          durationSeconds));
        return record.value().id;
    }

    QList<RawAudioHistoryAsset> manifestOnDisk() const
    {
        const auto json = test::independent::openContainer(key(), test::readBytes(manifestFile()));
        EXPECT_TRUE(json);
        return coding::decodeRawAudioAssets(json.value_or(QByteArray())).value();
    }

    std::unique_ptr<TranscriptHistoryStore> store;
};

TEST_F(RawAudioHistoryTest, WhileOffNoWriterIsMadeAndCommittedFilesAreDropped)
{
    ASSERT_TRUE(store->setRawAudioHistoryEnabled(false));
    const auto writer = store->makeRawAudioWriter();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer.value());

    const QString stray = root.path() + QStringLiteral("/.capture-stray.partial");
    test::writeBytes(stray, "QVRAUD01");
    EXPECT_TRUE(store->commitRawAudio(stray, QUuid::createUuid(), clock->now(), 3));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(store->rawAudioAssets().isEmpty());
}

TEST_F(RawAudioHistoryTest, CommitMovesTheFileAndRecordsItInTheManifest)
{
    const QUuid id = recordWithAudio(QStringLiteral("spoken"), -4);
    const QString fileName = uuidString(id) + QStringLiteral(".qvraudio");
    EXPECT_EQ(rawAudioItems(), QStringList{fileName}) << "the .partial file was moved, not copied";
    EXPECT_EQ(test::permissionsOf(rawAudioFolder() + QLatin1Char('/') + fileName), 0600);
    EXPECT_EQ(test::permissionsOf(rawAudioFolder()), 0700);

    const SavedTranscript& record = store->transcripts().first();
    const RawAudioHistoryAsset expected{id,    record.createdAt, record.createdAt.addingSeconds(2592000), fileName, 0,
                                        16000, 1,                QStringLiteral("pcm_s16le")};
    EXPECT_EQ(store->rawAudioAssets().value(id), expected);
    EXPECT_EQ(manifestOnDisk(), QList<RawAudioHistoryAsset>{expected});

    const auto audio = test::independent::readRawAudio(key(), test::readBytes(rawAudioFolder() + '/' + fileName));
    EXPECT_EQ(audio.pcm().size(), 3200);
    EXPECT_TRUE(audio.hasTerminator);

    store.reset();
    store = openStore();
    EXPECT_EQ(store->rawAudioAssets().value(id), expected);
}

TEST_F(RawAudioHistoryTest, TheManifestListsNewestFirst)
{
    const QUuid older = recordWithAudio(QStringLiteral("older"));
    clock->advance(60);
    const QUuid newer = recordWithAudio(QStringLiteral("newer"));
    const QList<RawAudioHistoryAsset> manifest = manifestOnDisk();
    ASSERT_EQ(manifest.size(), 2);
    EXPECT_EQ(manifest[0].id, newer);
    EXPECT_EQ(manifest[1].id, older);
}

TEST_F(RawAudioHistoryTest, LoadingKeepsOnlyWantedRecordsWithTheirFiles)
{
    const QUuid kept = recordWithAudio(QStringLiteral("kept"));
    const QUuid fileGone = recordWithAudio(QStringLiteral("file gone"));
    const QUuid transcriptGone = recordWithAudio(QStringLiteral("transcript gone"));
    const QUuid renamed = recordWithAudio(QStringLiteral("renamed"));
    QList<RawAudioHistoryAsset> assets = store->rawAudioAssets().values();
    for (RawAudioHistoryAsset& asset : assets) {
        if (asset.id == renamed)
            asset.fileName = QStringLiteral("../TranscriptHistory.enc"); // never followed outside the folder
    }
    store.reset();

    // Change the files behind the store's back, as a crash or a user might.
    const EncryptedHistoryFiles files(historyDirectory(), fileSystem,
                                      std::make_shared<HistoryKeychain>(std::nullopt, secrets, QStringLiteral("app.quillvane.tests")));
    ASSERT_TRUE(files.writeManifest(assets));
    auto transcripts = files.readTranscripts().value();
    transcripts.removeIf([&](const SavedTranscript& t) { return t.id == transcriptGone; });
    ASSERT_TRUE(files.writeTranscripts(transcripts));
    QFile::remove(rawAudioFolder() + QLatin1Char('/') + rawAudioFileName(fileGone));
    test::writeBytes(rawAudioFolder() + QStringLiteral("/.capture-LEFTOVER.partial"), "QVRAUD01");
    test::writeBytes(rawAudioFolder() + QStringLiteral("/orphan.qvraudio"), "QVRAUD01");
    QDir(rawAudioFolder()).mkdir(QStringLiteral("stray folder"));

    store = openStore();
    ASSERT_TRUE(store->isUsable());
    EXPECT_EQ(store->rawAudioAssets().keys(), QList<QUuid>{kept});
    EXPECT_EQ(rawAudioItems(), QStringList{rawAudioFileName(kept)});
    EXPECT_EQ(manifestOnDisk().size(), 1) << "the manifest is written again without the dropped records";
    EXPECT_TRUE(QFileInfo::exists(transcriptFile()));
}

TEST_F(RawAudioHistoryTest, WithoutAManifestTheFolderIsEmptied)
{
    recordWithAudio(QStringLiteral("spoken"));
    store.reset();
    QFile::remove(manifestFile());
    store = openStore();
    ASSERT_TRUE(store->isUsable());
    EXPECT_TRUE(store->rawAudioAssets().isEmpty());
    EXPECT_TRUE(rawAudioItems().isEmpty());
    EXPECT_EQ(store->transcripts().size(), 1);
}

TEST_F(RawAudioHistoryTest, StartingWithTheSwitchOffDropsAllRawAudio)
{
    recordWithAudio(QStringLiteral("spoken"));
    store.reset();
    defaults.setBool(QStringLiteral("rawAudioHistoryEnabled"), false);
    store = openStore();
    EXPECT_TRUE(store->rawAudioAssets().isEmpty());
    EXPECT_TRUE(rawAudioItems().isEmpty());
}

TEST_F(RawAudioHistoryTest, RawAudioGoesWithItsTranscriptAndWithTheSwitch)
{
    const QUuid deleted = recordWithAudio(QStringLiteral("deleted"));
    const QUuid cleared = recordWithAudio(QStringLiteral("cleared"));
    const QUuid switchedOff = recordWithAudio(QStringLiteral("switched off"));
    const auto recording = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
    ASSERT_TRUE(recording);

    ASSERT_TRUE(store->deleteTranscript(deleted));
    EXPECT_FALSE(store->rawAudioAssets().contains(deleted));
    EXPECT_FALSE(rawAudioItems().contains(rawAudioFileName(deleted)));

    // Audio committed for the recording still in progress survives a clear with it.
    test::writeBytes(root.path() + QStringLiteral("/in-progress"), "QVRAUD01");
    ASSERT_TRUE(store->commitRawAudio(root.path() + QStringLiteral("/in-progress"), recording.value().id,
                                      recording.value().createdAt, 1));
    ASSERT_TRUE(store->clearHistory());
    EXPECT_EQ(store->rawAudioAssets().keys(), QList<QUuid>{recording.value().id});
    EXPECT_FALSE(rawAudioItems().contains(rawAudioFileName(cleared)));
    EXPECT_FALSE(rawAudioItems().contains(rawAudioFileName(switchedOff)));

    ASSERT_TRUE(store->setRawAudioHistoryEnabled(false));
    EXPECT_TRUE(store->rawAudioAssets().isEmpty());
    EXPECT_TRUE(rawAudioItems().isEmpty());
    EXPECT_TRUE(manifestOnDisk().isEmpty());
}

TEST_F(RawAudioHistoryTest, ExpiresWithItsRecordOrAfterThirtyDaysAtTheLatest)
{
    ASSERT_TRUE(store->setRetention(TranscriptRetention::noExpiry));
    const QUuid expiring = recordWithAudio(QStringLiteral("audio expires, text stays"));
    const HistoryDate expiresAt = store->rawAudioAssets().value(expiring).expiresAt;

    // A purge exactly at expiresAt removes it.
    clock->setNow(expiresAt.addingSeconds(-3600));
    clock->advance(3599);
    EXPECT_TRUE(store->rawAudioAssets().contains(expiring));
    clock->advance(1);
    EXPECT_FALSE(store->rawAudioAssets().contains(expiring));
    EXPECT_TRUE(rawAudioItems().isEmpty());
    EXPECT_EQ(store->transcripts().size(), 1);

    // A retention change that expires the transcript takes its audio along.
    const QUuid withRecord = recordWithAudio(QStringLiteral("expires with its record"));
    clock->setNow(clock->now().addingSeconds(8 * day));
    ASSERT_TRUE(store->setRetention(TranscriptRetention::sevenDays));
    EXPECT_FALSE(store->rawAudioAssets().contains(withRecord));
    EXPECT_TRUE(rawAudioItems().isEmpty());
}

} // namespace
} // namespace quillvane

namespace quillvane {
namespace {

// What a crash leaves: a capturing record and its writer's file, cut where the crash
// came. The next start keeps the chunks that authenticate, in order, as the record's
// raw audio, and ends the file as a finished one ends.
TEST_F(RawAudioHistoryTest, AnInterruptedRecordingKeepsItsWholeChunks)
{
    constexpr qsizetype chunk = 4 + 12 + EncryptedRawAudioWriter::chunkByteCount + 16;
    struct Case {
        const char* name;
        QString text;
        std::function<void(QByteArray&)> damage;
        bool rawAudioOn;
        qsizetype keptChunks;
    };
    const std::vector<Case> cases = {
        {"torn third chunk", "said so far", [](QByteArray& file) { file.append("torn chunk"); }, true, 2},
        {"second chunk changed", "said so far", [](QByteArray& file) { file[8 + chunk + 100] ^= 1; }, true, 1},
        {"first chunk cut short", "said so far", [](QByteArray& file) { file.truncate(8 + chunk - 1); }, true, 0},
        {"no text yet", "", [](QByteArray&) {}, true, 0},
        {"raw audio switched off", "said so far", [](QByteArray&) {}, false, 0},
    };
    for (const Case& testCase : cases) {
        store = openStore();
        ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
        const QUuid other = recordWithAudio(QStringLiteral("kept before"));
        const QByteArray otherAudio = test::readBytes(rawAudioFolder() + '/' + rawAudioFileName(other));
        const auto record = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
        ASSERT_TRUE(record);
        ASSERT_TRUE(store->updateCapturingTranscript(record.value().id, testCase.text, 16));
        auto writer = store->makeRawAudioWriter(record.value().id);
        ASSERT_TRUE(writer && writer.value());
        ASSERT_TRUE(test::awaitTask(writer.value()->append(QList<float>(2 * 131072 + 5000, 0.25f))));
        const QString partial = writer.value()->temporaryPath();
        EXPECT_EQ(QFileInfo(partial).fileName(), EncryptedRawAudioWriter::partialFileName(record.value().id));
        writer.value().reset(); // the process ends without finishing
        if (!testCase.rawAudioOn) {
            ASSERT_TRUE(store->setRawAudioHistoryEnabled(false));
        }
        store.reset();
        QByteArray file = test::readBytes(partial);
        ASSERT_EQ(file.size(), 8 + 2 * chunk) << testCase.name;
        testCase.damage(file);
        test::writeBytes(partial, file);

        store = openStore();
        const QString fileName = rawAudioFileName(record.value().id);
        QStringList expectedItems = {rawAudioFileName(other)};
        if (testCase.keptChunks > 0) {
            ASSERT_TRUE(store->rawAudioAssets().contains(record.value().id)) << testCase.name;
            const RawAudioHistoryAsset asset = store->rawAudioAssets().value(record.value().id);
            EXPECT_EQ(asset.fileName, fileName);
            EXPECT_EQ(asset.createdAt, record.value().createdAt);
            EXPECT_EQ(asset.durationSeconds, (testCase.keptChunks * 131072 + 8000) / 16000) << testCase.name;
            const auto audio = test::independent::readRawAudio(key(), test::readBytes(rawAudioFolder() + '/' + fileName));
            EXPECT_TRUE(audio.hasTerminator) << testCase.name;
            EXPECT_EQ(audio.pcm().size(), testCase.keptChunks * EncryptedRawAudioWriter::chunkByteCount) << testCase.name;
            EXPECT_EQ(test::permissionsOf(rawAudioFolder() + '/' + fileName), 0600);
            EXPECT_TRUE(manifestOnDisk().contains(asset));
            expectedItems.append(fileName);
        } else {
            EXPECT_FALSE(store->rawAudioAssets().contains(record.value().id)) << testCase.name;
        }
        if (testCase.rawAudioOn) {
            EXPECT_EQ(test::readBytes(rawAudioFolder() + '/' + rawAudioFileName(other)), otherAudio) << testCase.name;
            expectedItems.sort();
            QStringList items = rawAudioItems();
            items.sort();
            EXPECT_EQ(items, expectedItems) << testCase.name;
        } else {
            EXPECT_TRUE(rawAudioItems().isEmpty()) << testCase.name;
        }
        store.reset();
        QDir(historyDirectory()).removeRecursively();
    }
}

} // namespace
} // namespace quillvane

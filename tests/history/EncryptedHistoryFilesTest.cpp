#include "history/EncryptedHistoryFiles.h"
#include "history/HistoryCoding.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillvane {
namespace {

using test::permissionsOf;

class EncryptedHistoryFilesTest : public ::testing::Test {
protected:
    QString historyDirectory() const { return m_root.path() + QStringLiteral("/deeper/Quillvane"); }

    EncryptedHistoryFiles filesWith(std::shared_ptr<test::FakeSecretStore> store) const
    {
        return EncryptedHistoryFiles(historyDirectory(), std::make_shared<PosixHistoryFileSystem>(),
                                     std::make_shared<HistoryKeychain>(std::nullopt, store,
                                                                       QStringLiteral("app.quillvane.tests")));
    }

    QByteArray storedKey() const { return m_store->items.values().value(0); }

    QTemporaryDir m_root;
    std::shared_ptr<test::FakeSecretStore> m_store = std::make_shared<test::FakeSecretStore>();
    QList<SavedTranscript> m_transcripts{{QUuid::createUuid(), {700000000.5}, TranscriptSource::pushToTalk,
                                          std::nullopt, std::nullopt, QStringLiteral("secret words"),
                                          TranscriptStatus::completed}};
};

TEST_F(EncryptedHistoryFilesTest, FirstWriteCreatesOneKeyAndAPrivateContainer)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    ASSERT_TRUE(files.writeTranscripts(m_transcripts));

    EXPECT_EQ(m_store->items.size(), 1);
    EXPECT_EQ(permissionsOf(historyDirectory()), 0700);
    EXPECT_EQ(permissionsOf(files.transcriptFilePath()), 0600);
    EXPECT_EQ(QDir(historyDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("TranscriptHistory.enc")});

    // nonce | ciphertext | tag, with no associated data, over the JSON document.
    const QByteArray container = test::readBytes(files.transcriptFilePath());
    const QByteArray json = coding::encodeTranscripts(m_transcripts).value();
    EXPECT_EQ(container.size(), 12 + json.size() + 16);
    EXPECT_EQ(test::independent::openContainer(storedKey(), container), json);
    EXPECT_FALSE(container.contains("secret words"));
}

TEST_F(EncryptedHistoryFilesTest, EveryWriteReappliesPermissionsAndUsesAFreshNonce)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    ASSERT_TRUE(files.writeTranscripts(m_transcripts));
    const QByteArray first = test::readBytes(files.transcriptFilePath());
    ::chmod(QFile::encodeName(historyDirectory()).constData(), 0755);
    ::chmod(QFile::encodeName(files.transcriptFilePath()).constData(), 0644);

    ASSERT_TRUE(files.writeTranscripts(m_transcripts));
    const QByteArray second = test::readBytes(files.transcriptFilePath());
    EXPECT_EQ(permissionsOf(historyDirectory()), 0700);
    EXPECT_EQ(permissionsOf(files.transcriptFilePath()), 0600);
    EXPECT_NE(first.left(12), second.left(12));
    EXPECT_NE(first, second);
    EXPECT_EQ(test::independent::openContainer(storedKey(), first),
              test::independent::openContainer(storedKey(), second));
    EXPECT_EQ(m_store->items.size(), 1);
}

TEST_F(EncryptedHistoryFilesTest, ReadingWithoutAFileIsAnEmptyHistoryAndLooksUpNoKey)
{
    const auto read = filesWith(m_store).readTranscripts();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read.value().isEmpty());
    EXPECT_EQ(m_store->lookups, 0);
    EXPECT_FALSE(QDir(historyDirectory()).exists());
}

TEST_F(EncryptedHistoryFilesTest, ReadsBackWhatItWrote)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    ASSERT_TRUE(files.writeTranscripts(m_transcripts));
    const auto read = files.readTranscripts();
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), m_transcripts);
}

TEST_F(EncryptedHistoryFilesTest, AFileWithoutItsKeyFailsWithItemNotFound)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    ASSERT_TRUE(files.writeTranscripts(m_transcripts));
    m_store->items.clear();
    // A keychain keeps the key it made; the next start reads with a fresh one.
    const auto read = filesWith(m_store).readTranscripts();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), HistoryStorageError::keychain);
    EXPECT_EQ(read.error().keychainStatus, -25300);
    EXPECT_TRUE(m_store->items.isEmpty()) << "a read never creates a key";
}

TEST_F(EncryptedHistoryFilesTest, ContainersShorterThanNonceAndTagAreMalformed)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    ASSERT_TRUE(files.writeTranscripts(m_transcripts));
    test::writeBytes(files.transcriptFilePath(), QByteArray(27, 'x'));
    const auto shortRead = files.readTranscripts();
    ASSERT_FALSE(shortRead);
    EXPECT_EQ(shortRead.error(), HistoryFileError::malformedContainer);

    test::writeBytes(files.transcriptFilePath(), QByteArray(28, 'x'));
    const auto forged = files.readTranscripts();
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), HistoryFileError::authenticationFailed);
}

TEST_F(EncryptedHistoryFilesTest, TheManifestLivesBesideTheRawAudioFolder)
{
    const EncryptedHistoryFiles files = filesWith(m_store);
    const QUuid id = QUuid::createUuid();
    const QList<RawAudioHistoryAsset> assets{{id, {5}, {2592005}, rawAudioFileName(id), 3, 16000, 1,
                                              QStringLiteral("pcm_s16le")}};
    ASSERT_TRUE(files.writeManifest(assets));
    EXPECT_EQ(permissionsOf(files.rawAudioDirectory()), 0700);
    EXPECT_EQ(permissionsOf(files.manifestFilePath()), 0600);
    EXPECT_EQ(test::independent::openContainer(storedKey(), test::readBytes(files.manifestFilePath())),
              coding::encodeRawAudioAssets(assets).value());
    const auto read = files.readManifest();
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), assets);
}

} // namespace
} // namespace quillvane

#include "tests/history/HistoryStoreFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillvane {
namespace {

// A history on disk whose key sits in a secret store that is locked, slow or never
// answers: the store opens at once, shows what it can, and changes nothing on disk
// until the key can be read.
class HistoryLockTest : public test::HistoryStoreFixture {
protected:
    void SetUp() override
    {
        auto store = openStore();
        ASSERT_TRUE(store->saveTranscript(QStringLiteral("kept while locked"), TranscriptSource::pushToTalk));
        saved = store->transcripts();
        adds = secrets->adds;
    }

    // Every changing operation is refused and the files stay as they are.
    void expectNothingChanges(TranscriptHistoryStore& store)
    {
        const QByteArray before = test::readBytes(transcriptFile());
        const auto save = store.saveTranscript(QStringLiteral("new"), TranscriptSource::pushToTalk);
        ASSERT_FALSE(save);
        EXPECT_EQ(save.error(), HistoryStorageError::unavailable);
        EXPECT_FALSE(store.beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly));
        EXPECT_FALSE(store.setRetention(TranscriptRetention::sevenDays));
        EXPECT_FALSE(store.makeRawAudioWriter());
        clock->advance(3600); // the hourly purge
        EXPECT_TRUE(store.transcripts().isEmpty());
        EXPECT_EQ(test::readBytes(transcriptFile()), before);
        EXPECT_EQ(secrets->adds, adds) << "no key is made while the old one cannot be read";
    }

    // The secret store's answers reach the store through the event loop.
    static void deliverAnswers() { QCoreApplication::processEvents(); }

    QList<SavedTranscript> saved;
    int adds = 0;
};

TEST_F(HistoryLockTest, ALockedKeyringShowsTheHistoryLockedAndAnUnlockBringsItIn)
{
    secrets->setLocked(true);
    const auto store = openStore();
    EXPECT_TRUE(store->isLocked());
    EXPECT_FALSE(store->isUsable());
    EXPECT_EQ(store->errorMessage(), localized("history.locked"));
    expectNothingChanges(*store);
    EXPECT_EQ(secrets->prompts, 0) << "opening never asks for the keyring's password";

    // Unlocked elsewhere: the keyring says so, and the history loads.
    QSignalSpy locked(store.get(), &TranscriptHistoryStore::isLockedChanged);
    secrets->setLocked(false);
    EXPECT_FALSE(store->isLocked());
    EXPECT_EQ(locked.count(), 1);
    EXPECT_TRUE(store->isUsable());
    EXPECT_TRUE(store->errorMessage().isEmpty());
    EXPECT_EQ(store->transcripts(), saved);
    EXPECT_TRUE(store->saveTranscript(QStringLiteral("after the unlock"), TranscriptSource::pushToTalk));
}

TEST_F(HistoryLockTest, TryingAgainAsksTheKeyringToUnlockUntilTheUserDoes)
{
    secrets->setLocked(true);
    const auto store = openStore();
    ASSERT_TRUE(store->isLocked());

    store->unlock();
    store->unlock(); // a second click while the prompt is open asks nothing more
    EXPECT_EQ(secrets->prompts, 1);
    secrets->answerPrompts(false);
    deliverAnswers();
    EXPECT_TRUE(store->isLocked());
    expectNothingChanges(*store);

    store->unlock();
    EXPECT_EQ(secrets->prompts, 2);
    secrets->answerPrompts(true);
    deliverAnswers();
    EXPECT_FALSE(store->isLocked());
    EXPECT_TRUE(store->isUsable());
    EXPECT_EQ(store->transcripts(), saved);
}

TEST_F(HistoryLockTest, AKeyringThatDoesNotAnswerLeavesTheStoreWaitingNotBlocked)
{
    secrets->holdsLookups = true;
    const auto store = openStore();
    EXPECT_FALSE(store->isUsable());
    EXPECT_FALSE(store->isLocked());
    EXPECT_TRUE(store->errorMessage().isEmpty());
    expectNothingChanges(*store);

    secrets->releaseLookups();
    deliverAnswers();
    EXPECT_TRUE(store->isUsable());
    EXPECT_EQ(store->transcripts(), saved);
}

TEST_F(HistoryLockTest, TheKeyReadAtOpeningServesEveryLaterWrite)
{
    const auto store = openStore();
    ASSERT_TRUE(store->isUsable());
    const int lookups = secrets->lookups + secrets->asyncLookups;
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("one"), TranscriptSource::pushToTalk));
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("two"), TranscriptSource::pushToTalk));
    // A keyring locked later in the session does not stop the history.
    secrets->setLocked(true);
    EXPECT_TRUE(store->saveTranscript(QStringLiteral("three"), TranscriptSource::pushToTalk));
    EXPECT_EQ(secrets->lookups + secrets->asyncLookups, lookups);
    EXPECT_FALSE(store->isLocked());
}

} // namespace
} // namespace quillvane

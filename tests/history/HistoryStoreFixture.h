#pragma once

#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "history/TranscriptHistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillvane::test {

// A store over a fresh history directory, with a fake secret store, a clock the test
// moves and a file layer the test can make fail.
class HistoryStoreFixture : public ::testing::Test {
protected:
    static constexpr double day = 86400;

    std::unique_ptr<TranscriptHistoryStore> openStore()
    {
        HistoryStoreEnvironment environment;
        environment.storageDirectory = historyDirectory();
        environment.secretStore = secrets;
        environment.keyService = QStringLiteral("app.quillvane.tests");
        environment.fileSystem = fileSystem;
        environment.clock = clock;
        return std::make_unique<TranscriptHistoryStore>(defaults, environment);
    }

    QString historyDirectory() const { return root.path() + QStringLiteral("/Quillvane"); }
    QString transcriptFile() const { return historyDirectory() + QStringLiteral("/TranscriptHistory.enc"); }
    QString manifestFile() const { return historyDirectory() + QStringLiteral("/AudioHistory.enc"); }
    QString rawAudioFolder() const { return historyDirectory() + QStringLiteral("/AudioHistory"); }
    QStringList rawAudioItems() const
    {
        return QDir(rawAudioFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray key() const { return secrets->items.values().value(0); }

    // The texts of the records in the file, read independently of the store.
    QStringList textsOnDisk() const
    {
        const auto json = independent::openContainer(key(), readBytes(transcriptFile()));
        QStringList texts;
        for (const QJsonValue& record : QJsonDocument::fromJson(json.value_or(QByteArray())).array())
            texts.append(record.toObject().value(QStringLiteral("text")).toString());
        return texts;
    }

    static QStringList textsOf(const TranscriptHistoryStore& store)
    {
        QStringList texts;
        for (const SavedTranscript& transcript : store.transcripts())
            texts.append(transcript.text);
        return texts;
    }

    // Saves a push-to-talk record dated secondsAgo before the clock's time.
    void saveDated(TranscriptHistoryStore& store, const QString& text, double secondsAgo)
    {
        const HistoryDate now = clock->now();
        clock->setNow(now.addingSeconds(-secondsAgo));
        ASSERT_TRUE(store.saveTranscript(text, TranscriptSource::pushToTalk));
        clock->setNow(now);
    }

    QTemporaryDir root;
    UserDefaults defaults{root.path() + QStringLiteral("/defaults.json")};
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeHistoryClock> clock = std::make_shared<FakeHistoryClock>();
    std::shared_ptr<FaultyFileSystem> fileSystem = std::make_shared<FaultyFileSystem>();
};

} // namespace quillvane::test

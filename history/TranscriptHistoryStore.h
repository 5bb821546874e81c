#pragma once

#include "history/EncryptedHistoryFiles.h"
#include "history/EncryptedRawAudioWriter.h"
#include "history/HistoryClock.h"
#include "history/HistoryError.h"
#include "history/HistoryTypes.h"
#include "history/RawAudioHistory.h"
#include "history/SecretStore.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

class UserDefaults;

// What a store is built on. Everything but the secret store has a working default.
struct HistoryStoreEnvironment {
    std::optional<QString> storageDirectory;   // none: the application support directory
    std::optional<SymmetricKey> encryptionKey; // replaces the secret store entirely
    std::shared_ptr<SecretStore> secretStore;  // needed when no key is given
    QString keyService;                        // the item's service: the application identifier
    std::shared_ptr<HistoryFileSystem> fileSystem = std::make_shared<PosixHistoryFileSystem>();
    std::shared_ptr<HistoryClock> clock = std::make_shared<SystemHistoryClock>();
};

// Every saved transcript, newest first, in one encrypted file; the retention setting
// and the hourly expiry; recovery of recordings a crash left capturing; the optional
// raw audio of long-form recordings. Main thread only; every operation is synchronous.
// Opening never waits for the secret store: while it reads the key the store is not
// yet usable, and while the store is locked it stays locked (isLocked) until an unlock,
// here or elsewhere, lets it load. After a failed load or recovery the store is
// unusable for the rest of the process: it still shows what it has, and every changing
// operation fails with unavailable, as it does while loading or locked.
class TranscriptHistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<quillvane::SavedTranscript> transcripts READ transcripts NOTIFY transcriptsChanged)
    Q_PROPERTY(quillvane::TranscriptRetention retention READ retention NOTIFY retentionChanged)
    Q_PROPERTY(bool rawAudioHistoryEnabled READ rawAudioHistoryEnabled NOTIFY rawAudioHistoryEnabledChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isUsable READ isUsable NOTIFY isUsableChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)

public:
    static constexpr const char* defaultsKey = "transcriptRetention";
    static constexpr const char* rawAudioEnabledKey = "rawAudioHistoryEnabled";

    // Loads, recovers and starts the hourly purge; the load waits for the key when
    // there are files to read.
    TranscriptHistoryStore(UserDefaults& defaults, HistoryStoreEnvironment environment, QObject* parent = nullptr);
    ~TranscriptHistoryStore() override;

    const QList<SavedTranscript>& transcripts() const { return m_transcripts; }
    TranscriptRetention retention() const { return m_retention; }
    bool rawAudioHistoryEnabled() const { return m_rawAudioHistoryEnabled; }
    // The last storage problem as text for people; empty when there is none.
    QString errorMessage() const { return m_errorMessage; }
    bool isUsable() const { return m_availability == Availability::usable; }
    // The history's key is in a locked secret store; errorMessage says so.
    bool isLocked() const { return m_availability == Availability::locked; }
    const QHash<QUuid, RawAudioHistoryAsset>& rawAudioAssets() const { return m_rawAudio.assets(); }
    QString storageDirectory() const { return m_files.directory(); }
    // How many saved transcripts choosing retention now would remove at once.
    qsizetype countExpiring(TranscriptRetention retention) const;

    // Saves a completed record; text that is only white space saves nothing.
    [[nodiscard]] HistoryStatus saveTranscript(const QString& text, TranscriptSource source);
    [[nodiscard]] HistoryResult<SavedTranscript> beginLongFormTranscript(TranscriptCaptureMode captureMode);
    [[nodiscard]] HistoryStatus updateCapturingTranscript(const QUuid& id, const QString& text,
                                                          qint64 durationSeconds);
    // Blank text deletes the record: an empty recording leaves nothing behind.
    [[nodiscard]] HistoryStatus finishLongFormTranscript(const QUuid& id, const QString& text,
                                                         qint64 durationSeconds, bool completed);
    [[nodiscard]] HistoryStatus updateTranscript(const QUuid& id, const QString& text,
                                                 std::optional<TranscriptStatus> status = std::nullopt);
    [[nodiscard]] HistoryStatus deleteTranscript(const QUuid& id);
    // Keeps a recording in progress.
    [[nodiscard]] HistoryStatus clearHistory();
    [[nodiscard]] HistoryStatus setRetention(TranscriptRetention retention);
    [[nodiscard]] HistoryStatus setRawAudioHistoryEnabled(bool enabled);

    // None while raw-audio history is off. A recording names the writer's file for its
    // record, so that a crash's next start can keep the audio written so far.
    [[nodiscard]] HistoryResult<std::unique_ptr<EncryptedRawAudioWriter>> makeRawAudioWriter(
        const QUuid& transcriptId = QUuid::createUuid());
    // Takes a finished writer's file as the transcript's raw audio, kept 30 days.
    [[nodiscard]] HistoryStatus commitRawAudio(const QString& temporaryPath, const QUuid& transcriptId,
                                               HistoryDate createdAt, qint64 durationSeconds);

    // Shows the text of a localisation key as the error message.
    void reportError(const QString& key);
    // While locked: asks the secret store to unlock, through its own prompt, and loads
    // once it has.
    Q_INVOKABLE void unlock();

signals:
    void transcriptsChanged();
    void retentionChanged();
    void rawAudioHistoryEnabledChanged();
    void errorMessageChanged();
    void isUsableChanged();
    void isLockedChanged();

private:
    enum class Availability { loading, locked, usable, unusable };

    static QCoro::Task<> purgeHourly(QPointer<TranscriptHistoryStore> store, std::shared_ptr<HistoryClock> clock);
    static QCoro::Task<> readKeyThenLoad(QPointer<TranscriptHistoryStore> store,
                                         std::shared_ptr<const HistoryKeychain> keychain, SecretPrompt prompt);

    [[nodiscard]] bool hasFilesToRead() const;
    void readKey(SecretPrompt prompt);
    void finishReadingKey(const HistoryStatus& keyRead);
    // Reads the files with the key at hand and recovers; usable afterwards unless that failed.
    void load();
    [[nodiscard]] HistoryStatus loadTranscripts();
    void recoverInterruptedRecordings();
    // The hourly purge: failures become the error message, nothing is thrown.
    void purge(HistoryDate now);
    [[nodiscard]] HistoryStatus expire(HistoryDate now);

    [[nodiscard]] HistoryStatus requireUsable() const;
    [[nodiscard]] qsizetype indexOf(const QUuid& id) const;
    // Applies change to a copy of the record and writes the list: memory follows the
    // file only when the write succeeds.
    [[nodiscard]] HistoryStatus changeRecord(const QUuid& id, const std::function<void(SavedTranscript&)>& change);
    // The records kept at now under retention; the raw audio of the others is removed.
    [[nodiscard]] HistoryResult<QList<SavedTranscript>> applyingRetention(TranscriptRetention retention,
                                                                          HistoryDate now);
    // Writes the records and, once they are on disk, shows them.
    [[nodiscard]] HistoryStatus commit(const QList<SavedTranscript>& transcripts);
    [[nodiscard]] HistoryStatus removeRawAudioExceptOf(const QList<SavedTranscript>& kept);

    void publishTranscripts(const QList<SavedTranscript>& transcripts);
    void publishRetention(TranscriptRetention retention);
    void publishRawAudioHistoryEnabled(bool enabled);
    void publishErrorMessage(const QString& message);
    void becomeUnusable(const char* key);
    void setAvailability(Availability availability);

    UserDefaults& m_defaults;
    std::shared_ptr<HistoryClock> m_clock;
    EncryptedHistoryFiles m_files;
    RawAudioHistory m_rawAudio;
    QList<SavedTranscript> m_transcripts;
    TranscriptRetention m_retention = TranscriptRetention::thirtyDays;
    bool m_rawAudioHistoryEnabled = false;
    QString m_errorMessage;
    Availability m_availability = Availability::loading;
    bool m_isPrompting = false;
    std::optional<QCoro::Task<>> m_expirationTask;
};

} // namespace quillvane

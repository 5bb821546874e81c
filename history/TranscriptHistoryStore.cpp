#include "history/TranscriptHistoryStore.h"

#include "core/Localization.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHistory, "quillvane.history", QtWarningMsg)

namespace quillvane {
namespace {

constexpr std::chrono::hours purgeInterval{1};

QSet<QUuid> idsOf(const QList<SavedTranscript>& transcripts)
{
    QSet<QUuid> ids;
    for (const SavedTranscript& transcript : transcripts)
        ids.insert(transcript.id);
    return ids;
}

template <typename Keep>
QList<SavedTranscript> filtered(const QList<SavedTranscript>& transcripts, Keep keep)
{
    QList<SavedTranscript> kept;
    std::copy_if(transcripts.begin(), transcripts.end(), std::back_inserter(kept), keep);
    return kept;
}

bool isWithinRetention(const SavedTranscript& transcript, TranscriptRetention retention, HistoryDate now)
{
    const auto limit = keepLimitSeconds(retention);
    return !limit || now.secondsSince(transcript.createdAt) < *limit;
}

std::shared_ptr<const HistoryKeychain> makeKeychain(HistoryStoreEnvironment& environment)
{
    return std::make_shared<const HistoryKeychain>(std::move(environment.encryptionKey),
                                                   std::move(environment.secretStore), environment.keyService);
}

} // namespace

TranscriptHistoryStore::TranscriptHistoryStore(UserDefaults& defaults, HistoryStoreEnvironment environment,
                                               QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(environment.clock)
    , m_files(environment.storageDirectory.value_or(paths::applicationSupportDirectory()), environment.fileSystem,
              makeKeychain(environment))
    , m_rawAudio(m_files)
{
    const auto retention = m_defaults.stringValue(QString::fromLatin1(defaultsKey));
    m_retention = transcriptRetentionNamed(retention.value_or(QString())).value_or(TranscriptRetention::thirtyDays);
    m_rawAudioHistoryEnabled = m_defaults.boolValue(QString::fromLatin1(rawAudioEnabledKey)).value_or(false);
    if (SecretStore* secrets = m_files.keychain().secretStore()) {
        connect(secrets, &SecretStore::lockStateChanged, this, [this] {
            if (isLocked())
                readKey(SecretPrompt::never);
        });
    }
    if (hasFilesToRead())
        readKey(SecretPrompt::never);
    else
        load();
    m_expirationTask.emplace(purgeHourly(this, m_clock));
}

TranscriptHistoryStore::~TranscriptHistoryStore() = default;

// Holds the store weakly; the clock's wait ends early when the store goes. Each
// co_await is a statement of its own: GCC 12 miscompiles one inside a larger expression.
QCoro::Task<> TranscriptHistoryStore::purgeHourly(QPointer<TranscriptHistoryStore> store,
                                                  std::shared_ptr<HistoryClock> clock)
{
    while (store) {
        auto hour = clock->sleep(purgeInterval, store.data());
        const bool elapsed = co_await hour;
        if (!elapsed || !store)
            co_return;
        store->purge(clock->now());
    }
}

bool TranscriptHistoryStore::hasFilesToRead() const
{
    return m_files.fileSystem().exists(m_files.transcriptFilePath())
        || m_files.fileSystem().exists(m_files.manifestFilePath());
}

void TranscriptHistoryStore::unlock()
{
    if (!isLocked() || m_isPrompting)
        return;
    m_isPrompting = true;
    readKey(SecretPrompt::whenLocked);
}

void TranscriptHistoryStore::readKey(SecretPrompt prompt)
{
    readKeyThenLoad(this, m_files.sharedKeychain(), prompt);
}

// The keychain is held here too: the store may go while the secret store has not
// answered, and the keychain's own step resumes when it does.
QCoro::Task<> TranscriptHistoryStore::readKeyThenLoad(QPointer<TranscriptHistoryStore> store,
                                                      std::shared_ptr<const HistoryKeychain> keychain,
                                                      SecretPrompt prompt)
{
    auto reading = keychain->load(prompt);
    const HistoryStatus keyRead = co_await reading;
    if (!store)
        co_return;
    if (prompt == SecretPrompt::whenLocked)
        store->m_isPrompting = false;
    store->finishReadingKey(keyRead);
}

// Several reads may be under way (an unlock prompt, and a change the secret store
// reported); the first that brings the key in loads, and later ones find nothing to do.
void TranscriptHistoryStore::finishReadingKey(const HistoryStatus& keyRead)
{
    if (m_availability != Availability::loading && m_availability != Availability::locked)
        return;
    if (keyRead) {
        publishErrorMessage({});
        setAvailability(Availability::loading);
        load();
        return;
    }
    const HistoryError& error = keyRead.error();
    if (error == HistoryStorageError::keychain && error.keychainStatus == secretstatus::interactionNotAllowed) {
        publishErrorMessage(localized("history.locked"));
        setAvailability(Availability::locked);
        return;
    }
    becomeUnusable("history.load_failed");
}

void TranscriptHistoryStore::load()
{
    HistoryStatus status = loadTranscripts();
    // Recordings a crash left capturing keep the audio their writer had sealed.
    QHash<QUuid, HistoryDate> interrupted;
    for (const SavedTranscript& transcript : std::as_const(m_transcripts)) {
        if (transcript.status == TranscriptStatus::capturing)
            interrupted.insert(transcript.id, transcript.createdAt);
    }
    if (status)
        status = m_rawAudio.load(m_rawAudioHistoryEnabled, idsOf(m_transcripts), m_clock->now(), interrupted);
    if (!status) {
        becomeUnusable("history.load_failed");
        return;
    }
    recoverInterruptedRecordings();
    if (m_availability == Availability::loading)
        setAvailability(Availability::usable);
}

HistoryStatus TranscriptHistoryStore::loadTranscripts()
{
    if (!m_files.fileSystem().exists(m_files.transcriptFilePath()))
        return {};
    const auto stored = m_files.readTranscripts();
    if (!stored)
        return stored.error();
    const HistoryDate now = m_clock->now();
    QList<SavedTranscript> kept = filtered(stored.value(), [&](const SavedTranscript& transcript) {
        const bool emptyLeftover = transcript.status == TranscriptStatus::capturing && transcript.text.isEmpty();
        return isWithinRetention(transcript, m_retention, now) && !emptyLeftover;
    });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& left, const auto& right) { return left.createdAt > right.createdAt; });
    publishTranscripts(kept);
    if (kept.size() == stored.value().size())
        return {};
    return m_files.writeTranscripts(kept);
}

void TranscriptHistoryStore::recoverInterruptedRecordings()
{
    QList<SavedTranscript> recovered = m_transcripts;
    bool changed = false;
    for (SavedTranscript& transcript : recovered) {
        if (transcript.status == TranscriptStatus::capturing) {
            transcript.status = TranscriptStatus::incomplete;
            changed = true;
        }
    }
    if (!changed)
        return;
    if (!m_files.writeTranscripts(recovered)) {
        becomeUnusable("history.recovery_failed");
        return;
    }
    publishTranscripts(recovered);
}

void TranscriptHistoryStore::purge(HistoryDate now)
{
    if (!isUsable())
        return;
    if (!expire(now))
        reportError(QStringLiteral("history.save_failed"));
}

HistoryStatus TranscriptHistoryStore::expire(HistoryDate now)
{
    if (auto status = m_rawAudio.remove([now](const RawAudioHistoryAsset& asset) { return asset.expiresAt <= now; });
        !status)
        return status;
    const auto kept = applyingRetention(m_retention, now);
    if (!kept)
        return kept.error();
    if (kept.value().size() == m_transcripts.size())
        return {};
    return commit(kept.value());
}

HistoryStatus TranscriptHistoryStore::saveTranscript(const QString& text, TranscriptSource source)
{
    if (auto status = requireUsable(); !status)
        return status;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const HistoryDate now = m_clock->now();
    auto kept = applyingRetention(m_retention, now);
    if (!kept)
        return kept.error();
    kept.value().prepend({QUuid::createUuid(), now, source, std::nullopt, std::nullopt, trimmed,
                          TranscriptStatus::completed});
    return commit(kept.value());
}

HistoryResult<SavedTranscript> TranscriptHistoryStore::beginLongFormTranscript(TranscriptCaptureMode captureMode)
{
    if (auto status = requireUsable(); !status)
        return status.error();
    const HistoryDate now = m_clock->now();
    const SavedTranscript record{QUuid::createUuid(), now,      TranscriptSource::longForm,   captureMode,
                                 0,                   QString(), TranscriptStatus::capturing};
    auto kept = applyingRetention(m_retention, now);
    if (!kept)
        return kept.error();
    kept.value().prepend(record);
    if (auto status = commit(kept.value()); !status)
        return status.error();
    return record;
}

HistoryStatus TranscriptHistoryStore::updateCapturingTranscript(const QUuid& id, const QString& text,
                                                                qint64 durationSeconds)
{
    return changeRecord(id, [&](SavedTranscript& record) {
        record.text = text;
        record.status = TranscriptStatus::capturing;
        record.durationSeconds = durationSeconds;
    });
}

HistoryStatus TranscriptHistoryStore::finishLongFormTranscript(const QUuid& id, const QString& text,
                                                               qint64 durationSeconds, bool completed)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return deleteTranscript(id);
    return changeRecord(id, [&](SavedTranscript& record) {
        record.text = trimmed;
        record.status = completed ? TranscriptStatus::completed : TranscriptStatus::incomplete;
        record.durationSeconds = durationSeconds;
    });
}

HistoryStatus TranscriptHistoryStore::updateTranscript(const QUuid& id, const QString& text,
                                                       std::optional<TranscriptStatus> status)
{
    return changeRecord(id, [&](SavedTranscript& record) {
        record.text = text;
        if (status)
            record.status = *status;
    });
}

HistoryStatus TranscriptHistoryStore::changeRecord(const QUuid& id,
                                                   const std::function<void(SavedTranscript&)>& change)
{
    if (auto status = requireUsable(); !status)
        return status;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return HistoryError::storage(HistoryStorageError::transcriptNotFound);
    QList<SavedTranscript> updated = m_transcripts;
    change(updated[index]);
    return commit(updated);
}

HistoryStatus TranscriptHistoryStore::deleteTranscript(const QUuid& id)
{
    if (auto status = requireUsable(); !status)
        return status;
    if (auto status = m_rawAudio.remove([&id](const RawAudioHistoryAsset& asset) { return asset.id == id; });
        !status)
        return status;
    return commit(filtered(m_transcripts, [&id](const SavedTranscript& transcript) { return transcript.id != id; }));
}

HistoryStatus TranscriptHistoryStore::clearHistory()
{
    if (auto status = requireUsable(); !status)
        return status;
    const QList<SavedTranscript> recordings = filtered(m_transcripts, [](const SavedTranscript& transcript) {
        return transcript.status == TranscriptStatus::capturing;
    });
    if (auto status = removeRawAudioExceptOf(recordings); !status)
        return status;
    return commit(recordings);
}

HistoryStatus TranscriptHistoryStore::setRetention(TranscriptRetention retention)
{
    if (auto status = requireUsable(); !status)
        return status;
    const auto kept = applyingRetention(retention, m_clock->now());
    if (!kept)
        return kept.error();
    if (auto status = m_files.writeTranscripts(kept.value()); !status)
        return status;
    publishRetention(retention);
    publishTranscripts(kept.value());
    m_defaults.setString(QString::fromLatin1(defaultsKey), caseName(retention));
    publishErrorMessage({});
    return {};
}

qsizetype TranscriptHistoryStore::countExpiring(TranscriptRetention retention) const
{
    const HistoryDate now = m_clock->now();
    return std::count_if(m_transcripts.begin(), m_transcripts.end(), [&](const SavedTranscript& transcript) {
        return transcript.status != TranscriptStatus::capturing && !isWithinRetention(transcript, retention, now);
    });
}

HistoryStatus TranscriptHistoryStore::setRawAudioHistoryEnabled(bool enabled)
{
    if (auto status = requireUsable(); !status)
        return status;
    if (enabled == m_rawAudioHistoryEnabled)
        return {};
    if (!enabled) {
        if (auto status = m_rawAudio.remove([](const RawAudioHistoryAsset&) { return true; }); !status)
            return status;
    }
    m_defaults.setBool(QString::fromLatin1(rawAudioEnabledKey), enabled);
    publishRawAudioHistoryEnabled(enabled);
    publishErrorMessage({});
    return {};
}

HistoryResult<std::unique_ptr<EncryptedRawAudioWriter>> TranscriptHistoryStore::makeRawAudioWriter(
    const QUuid& transcriptId)
{
    if (auto status = requireUsable(); !status)
        return status.error();
    if (!m_rawAudioHistoryEnabled)
        return std::unique_ptr<EncryptedRawAudioWriter>();
    if (auto status = m_files.createRawAudioDirectory(); !status)
        return status.error();
    const auto key = m_files.keychain().key(true);
    if (!key)
        return key.error();
    return EncryptedRawAudioWriter::create(m_files.rawAudioDirectory(), key.value(), m_files.sharedFileSystem(),
                                           transcriptId);
}

HistoryStatus TranscriptHistoryStore::commitRawAudio(const QString& temporaryPath, const QUuid& transcriptId,
                                                     HistoryDate createdAt, qint64 durationSeconds)
{
    if (!isUsable() || !m_rawAudioHistoryEnabled) {
        if (m_files.fileSystem().exists(temporaryPath))
            (void)m_files.fileSystem().removeItem(temporaryPath);
        return requireUsable();
    }
    return m_rawAudio.commit(temporaryPath, transcriptId, createdAt, durationSeconds);
}

void TranscriptHistoryStore::reportError(const QString& key)
{
    publishErrorMessage(localized(key));
}

HistoryStatus TranscriptHistoryStore::requireUsable() const
{
    if (!isUsable())
        return HistoryError::storage(HistoryStorageError::unavailable);
    return {};
}

qsizetype TranscriptHistoryStore::indexOf(const QUuid& id) const
{
    const auto found = std::find_if(m_transcripts.begin(), m_transcripts.end(),
                                    [&id](const SavedTranscript& transcript) { return transcript.id == id; });
    return found == m_transcripts.end() ? -1 : std::distance(m_transcripts.begin(), found);
}

HistoryResult<QList<SavedTranscript>> TranscriptHistoryStore::applyingRetention(TranscriptRetention retention,
                                                                                HistoryDate now)
{
    // A recording in progress is never expired.
    QList<SavedTranscript> kept = filtered(m_transcripts, [&](const SavedTranscript& transcript) {
        return transcript.status == TranscriptStatus::capturing || isWithinRetention(transcript, retention, now);
    });
    if (auto status = removeRawAudioExceptOf(kept); !status)
        return status.error();
    return kept;
}

HistoryStatus TranscriptHistoryStore::removeRawAudioExceptOf(const QList<SavedTranscript>& kept)
{
    const QSet<QUuid> keptIds = idsOf(kept);
    return m_rawAudio.remove([&keptIds](const RawAudioHistoryAsset& asset) { return !keptIds.contains(asset.id); });
}

HistoryStatus TranscriptHistoryStore::commit(const QList<SavedTranscript>& transcripts)
{
    if (auto status = m_files.writeTranscripts(transcripts); !status)
        return status;
    publishTranscripts(transcripts);
    publishErrorMessage({});
    return {};
}

void TranscriptHistoryStore::publishTranscripts(const QList<SavedTranscript>& transcripts)
{
    if (transcripts == m_transcripts)
        return;
    m_transcripts = transcripts;
    emit transcriptsChanged();
}

void TranscriptHistoryStore::publishRetention(TranscriptRetention retention)
{
    if (retention == m_retention)
        return;
    m_retention = retention;
    emit retentionChanged();
}

void TranscriptHistoryStore::publishRawAudioHistoryEnabled(bool enabled)
{
    if (enabled == m_rawAudioHistoryEnabled)
        return;
    m_rawAudioHistoryEnabled = enabled;
    emit rawAudioHistoryEnabledChanged();
}

void TranscriptHistoryStore::publishErrorMessage(const QString& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void TranscriptHistoryStore::becomeUnusable(const char* key)
{
    publishErrorMessage(localized(key));
    setAvailability(Availability::unusable);
}

void TranscriptHistoryStore::setAvailability(Availability availability)
{
    if (availability == m_availability)
        return;
    const bool wasUsable = isUsable();
    const bool wasLocked = isLocked();
    m_availability = availability;
    static constexpr const char* names[] = {"loading", "locked", "usable", "unusable"};
    qCDebug(lcHistory, "history %s", names[static_cast<int>(availability)]);
    if (wasUsable != isUsable())
        emit isUsableChanged();
    if (wasLocked != isLocked())
        emit isLockedChanged();
}

} // namespace quillvane

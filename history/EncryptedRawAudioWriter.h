#pragma once

#include "history/HistoryCrypto.h"
#include "history/HistoryError.h"
#include "history/HistoryFileSystem.h"

#include <QCoroTask>
#include <QList>
#include <QUuid>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace quillvane {

// Streams 16 kHz mono float samples into an encrypted .qvraudio file:
//   "QVRAUD01", then chunks of [n: u32 BE][nonce: 12][ciphertext: n][tag: 16], then
//   a terminating n = 0. Each chunk seals n bytes of signed 16-bit little-endian PCM
//   under the history key with associated data "QVRAUD01" + chunk index (u64 BE) + n
//   (u32 BE). Every chunk but the last holds exactly chunkByteCount bytes.
// The work runs on the writer's own thread, one call at a time, in the order called;
// awaiting a call resumes on the caller's thread.
class EncryptedRawAudioWriter {
public:
    static constexpr qsizetype chunkByteCount = 262144; // 131072 samples, 8.192 s

    // Creates partialFileName(name) (0600) in folder and writes the magic. A file
    // that cannot be created is HistoryStorageError::unavailable.
    [[nodiscard]] static HistoryResult<std::unique_ptr<EncryptedRawAudioWriter>>
    create(const QString& folder, const SymmetricKey& key, std::shared_ptr<HistoryFileSystem> fileSystem,
           const QUuid& name = QUuid::createUuid());
    // ".capture-<UUID>.partial": a recording names its file for its record, so that
    // what a crash leaves behind can be found again.
    [[nodiscard]] static QString partialFileName(const QUuid& name);

    EncryptedRawAudioWriter(const EncryptedRawAudioWriter&) = delete;
    EncryptedRawAudioWriter& operator=(const EncryptedRawAudioWriter&) = delete;
    // Waits for queued calls. A writer dropped while open leaves its file for the next
    // start's clean-up.
    ~EncryptedRawAudioWriter();

    QString temporaryPath() const { return m_temporaryPath; }

    // Converts and buffers the samples, sealing a chunk each time one is full. After
    // a failed chunk the rest of the samples are not taken. unavailable once closed.
    // After any failed write, every later call reports that failure and writes nothing;
    // the file then ends with the last whole chunk.
    QCoro::Task<HistoryStatus> append(QList<float> samples);
    // Seals what is pending, writes the terminator and puts the file on the disk. Gives
    // the file's path, or none when no audio was written (the file is then deleted) or
    // the writer was already closed.
    QCoro::Task<HistoryResult<std::optional<QString>>> finish();
    // Closes and deletes the file; never fails.
    QCoro::Task<> discard();

    struct State;

private:
    EncryptedRawAudioWriter(QString temporaryPath, std::shared_ptr<State> state);

    QString m_temporaryPath;
    std::shared_ptr<State> m_state;
    QThreadPool m_executor;
};

// The PCM value of one sample: non-finite → 0, at or above 1 → 32767, otherwise
// max(x, −1) × 32767 rounded to nearest with halves away from zero.
[[nodiscard]] qint16 pcmSampleValue(float sample);

} // namespace quillvane

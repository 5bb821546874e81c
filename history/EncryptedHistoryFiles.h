#pragma once

#include "history/HistoryCrypto.h"
#include "history/HistoryError.h"
#include "history/HistoryFileSystem.h"
#include "history/HistoryKeychain.h"
#include "history/HistoryTypes.h"

#include <QList>
#include <QString>

#include <memory>

namespace quillvane {

// The history directory and its two encrypted JSON files: TranscriptHistory.enc and
// the raw-audio manifest AudioHistory.enc, each one AES-256-GCM box in its combined
// form (nonce, ciphertext, tag) with no associated data.
class EncryptedHistoryFiles {
public:
    EncryptedHistoryFiles(QString directory, std::shared_ptr<HistoryFileSystem> fileSystem,
                          std::shared_ptr<const HistoryKeychain> keychain);

    QString directory() const { return m_directory; }
    QString transcriptFilePath() const;
    QString manifestFilePath() const;
    QString rawAudioDirectory() const;
    HistoryFileSystem& fileSystem() const { return *m_fileSystem; }
    std::shared_ptr<HistoryFileSystem> sharedFileSystem() const { return m_fileSystem; }
    const HistoryKeychain& keychain() const { return *m_keychain; }
    std::shared_ptr<const HistoryKeychain> sharedKeychain() const { return m_keychain; }

    // A missing file reads as an empty history and looks up no key.
    [[nodiscard]] HistoryResult<QList<SavedTranscript>> readTranscripts() const;
    [[nodiscard]] HistoryStatus writeTranscripts(const QList<SavedTranscript>& transcripts) const;

    // Both create the raw-audio folder first.
    [[nodiscard]] HistoryResult<QList<RawAudioHistoryAsset>> readManifest() const;
    [[nodiscard]] HistoryStatus writeManifest(const QList<RawAudioHistoryAsset>& assets) const;

    [[nodiscard]] HistoryStatus createRawAudioDirectory() const;

    // The container on its own, for anyone holding the key.
    [[nodiscard]] static HistoryResult<QByteArray> sealContainer(const SymmetricKey& key, const QByteArray& plaintext);
    [[nodiscard]] static HistoryResult<QByteArray> openContainer(const SymmetricKey& key, QByteArrayView container);

private:
    [[nodiscard]] HistoryResult<QByteArray> readEncrypted(const QString& path) const;
    [[nodiscard]] HistoryStatus writeEncrypted(const QString& directory, const QString& path,
                                               const QByteArray& plaintext) const;

    QString m_directory;
    std::shared_ptr<HistoryFileSystem> m_fileSystem;
    std::shared_ptr<const HistoryKeychain> m_keychain;
};

} // namespace quillvane

#include "history/EncryptedHistoryFiles.h"

#include "history/HistoryCoding.h"

namespace quillvane {
namespace {

HistoryError malformedContainer(qsizetype size)
{
    return HistoryError::file(HistoryFileError::malformedContainer,
                              QStringLiteral("%1 bytes are too few for a sealed box").arg(size));
}

} // namespace

EncryptedHistoryFiles::EncryptedHistoryFiles(QString directory, std::shared_ptr<HistoryFileSystem> fileSystem,
                                             std::shared_ptr<const HistoryKeychain> keychain)
    : m_directory(std::move(directory))
    , m_fileSystem(std::move(fileSystem))
    , m_keychain(std::move(keychain))
{
}

QString EncryptedHistoryFiles::transcriptFilePath() const
{
    return m_directory + QStringLiteral("/TranscriptHistory.enc");
}

QString EncryptedHistoryFiles::manifestFilePath() const
{
    return m_directory + QStringLiteral("/AudioHistory.enc");
}

QString EncryptedHistoryFiles::rawAudioDirectory() const
{
    return m_directory + QStringLiteral("/AudioHistory");
}

HistoryResult<QList<SavedTranscript>> EncryptedHistoryFiles::readTranscripts() const
{
    if (!m_fileSystem->exists(transcriptFilePath()))
        return QList<SavedTranscript>();
    auto json = readEncrypted(transcriptFilePath());
    if (!json)
        return json.error();
    return coding::decodeTranscripts(json.value());
}

HistoryStatus EncryptedHistoryFiles::writeTranscripts(const QList<SavedTranscript>& transcripts) const
{
    const auto json = coding::encodeTranscripts(transcripts);
    if (!json)
        return json.error();
    return writeEncrypted(m_directory, transcriptFilePath(), json.value());
}

HistoryResult<QList<RawAudioHistoryAsset>> EncryptedHistoryFiles::readManifest() const
{
    if (auto status = createRawAudioDirectory(); !status)
        return status.error();
    auto json = readEncrypted(manifestFilePath());
    if (!json)
        return json.error();
    return coding::decodeRawAudioAssets(json.value());
}

HistoryStatus EncryptedHistoryFiles::writeManifest(const QList<RawAudioHistoryAsset>& assets) const
{
    const auto json = coding::encodeRawAudioAssets(assets);
    if (!json)
        return json.error();
    return writeEncrypted(rawAudioDirectory(), manifestFilePath(), json.value());
}

HistoryStatus EncryptedHistoryFiles::createRawAudioDirectory() const
{
    return m_fileSystem->createPrivateDirectory(rawAudioDirectory());
}

HistoryResult<QByteArray> EncryptedHistoryFiles::sealContainer(const SymmetricKey& key, const QByteArray& plaintext)
{
    const auto box = crypto::seal(key, plaintext);
    if (!box)
        return HistoryError::storage(HistoryStorageError::encryptionFailed);
    return crypto::combined(*box);
}

HistoryResult<QByteArray> EncryptedHistoryFiles::openContainer(const SymmetricKey& key, QByteArrayView container)
{
    const auto box = crypto::splitCombined(container);
    if (!box)
        return malformedContainer(container.size());
    auto plaintext = crypto::open(key, *box);
    if (!plaintext)
        return HistoryError::file(HistoryFileError::authenticationFailed);
    return std::move(*plaintext);
}

HistoryResult<QByteArray> EncryptedHistoryFiles::readEncrypted(const QString& path) const
{
    auto bytes = m_fileSystem->readFile(path);
    if (!bytes)
        return bytes.error();
    // A container too short to be one is reported as such before any key is looked up.
    if (bytes.value().size() < aesGcmNonceSize + aesGcmTagSize)
        return malformedContainer(bytes.value().size());
    const auto key = m_keychain->key(false);
    if (!key)
        return key.error();
    return openContainer(key.value(), bytes.value());
}

HistoryStatus EncryptedHistoryFiles::writeEncrypted(const QString& directory, const QString& path,
                                                    const QByteArray& plaintext) const
{
    if (auto status = m_fileSystem->createPrivateDirectory(directory); !status)
        return status;
    const auto key = m_keychain->key(true);
    if (!key)
        return key.error();
    const auto container = sealContainer(key.value(), plaintext);
    if (!container)
        return container.error();
    return m_fileSystem->replaceFile(path, container.value());
}

} // namespace quillvane

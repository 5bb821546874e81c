#include "history/RawAudioHistory.h"

#include "history/EncryptedRawAudioWriter.h"
#include "history/RawAudioSalvage.h"

#include <algorithm>

namespace quillvane {

HistoryStatus RawAudioHistory::load(bool enabled, const QSet<QUuid>& transcriptIds, HistoryDate now,
                                    const QHash<QUuid, HistoryDate>& interrupted)
{
    HistoryFileSystem& fileSystem = m_files.fileSystem();
    QHash<QUuid, RawAudioHistoryAsset> kept;
    qsizetype recordsRead = 0;
    if (fileSystem.exists(m_files.manifestFilePath())) {
        const auto records = m_files.readManifest();
        if (!records)
            return records.error();
        recordsRead = records.value().size();
        for (const RawAudioHistoryAsset& asset : records.value()) {
            // The name check also keeps a record from pointing outside the folder.
            const bool wanted = enabled && transcriptIds.contains(asset.id) && asset.expiresAt > now
                && asset.fileName == rawAudioFileName(asset.id) && fileSystem.exists(pathOf(asset.fileName));
            if (wanted)
                kept.insert(asset.id, asset);
        }
    }
    // Without the key nothing can be checked; the partial files then go with the rest.
    const auto key = enabled && !interrupted.isEmpty() ? m_files.keychain().key(false)
                                                       : HistoryResult<SymmetricKey>(HistoryError::storage(
                                                             HistoryStorageError::unavailable));
    bool salvaged = false;
    for (auto interruption = interrupted.begin(); key && interruption != interrupted.end(); ++interruption) {
        if (auto asset = salvage(interruption.key(), interruption.value(), key.value())) {
            kept.insert(asset->id, *asset);
            salvaged = true;
        }
    }
    m_assets = kept;
    if (!fileSystem.exists(m_files.rawAudioDirectory()))
        return {};
    if (auto status = keepOnly(kept); !status)
        return status;
    return salvaged || kept.size() < recordsRead ? writeManifest(kept) : HistoryStatus();
}

std::optional<RawAudioHistoryAsset> RawAudioHistory::salvage(const QUuid& id, HistoryDate createdAt,
                                                             const SymmetricKey& key) const
{
    HistoryFileSystem& fileSystem = m_files.fileSystem();
    const QString partial = pathOf(EncryptedRawAudioWriter::partialFileName(id));
    if (!fileSystem.exists(partial))
        return std::nullopt;
    const auto bytes = fileSystem.readFile(partial);
    if (!bytes)
        return std::nullopt;
    const RawAudioSalvage readable = salvageRawAudio(key, bytes.value());
    if (readable.pcmBytes == 0)
        return std::nullopt;
    const QString fileName = rawAudioFileName(id);
    const QByteArray kept = bytes.value().left(readable.wholeChunksEnd) + rawAudioTerminator().toByteArray();
    if (!fileSystem.replaceFile(pathOf(fileName), kept) || !fileSystem.makeOwnerOnly(pathOf(fileName)))
        return std::nullopt;
    const qint64 samples = readable.pcmBytes / 2;
    return RawAudioHistoryAsset{
        id, createdAt, createdAt.addingSeconds(keepSeconds), fileName, (samples + 8000) / 16000,
        16000, 1, QStringLiteral("pcm_s16le"),
    };
}

HistoryStatus RawAudioHistory::remove(const std::function<bool(const RawAudioHistoryAsset&)>& isSelected)
{
    QList<RawAudioHistoryAsset> selected;
    for (const RawAudioHistoryAsset& asset : std::as_const(m_assets)) {
        if (isSelected(asset))
            selected.append(asset);
    }
    // With nothing selected the manifest would be written again unchanged; skipping that
    // keeps a later failure in the same operation from having touched any file.
    if (selected.isEmpty())
        return {};
    QHash<QUuid, RawAudioHistoryAsset> remaining = m_assets;
    for (const RawAudioHistoryAsset& asset : std::as_const(selected)) {
        const QString path = pathOf(asset.fileName);
        if (m_files.fileSystem().exists(path)) {
            if (auto status = m_files.fileSystem().removeItem(path); !status)
                return status;
        }
        remaining.remove(asset.id);
    }
    if (auto status = writeManifest(remaining); !status)
        return status;
    m_assets = std::move(remaining);
    return {};
}

HistoryStatus RawAudioHistory::commit(const QString& temporaryPath, const QUuid& transcriptId,
                                      HistoryDate createdAt, qint64 durationSeconds)
{
    HistoryFileSystem& fileSystem = m_files.fileSystem();
    if (auto status = m_files.createRawAudioDirectory(); !status)
        return status;
    const QString fileName = rawAudioFileName(transcriptId);
    const QString destination = pathOf(fileName);
    if (auto status = fileSystem.moveItem(temporaryPath, destination); !status)
        return status;
    const RawAudioHistoryAsset asset{
        transcriptId, createdAt, createdAt.addingSeconds(keepSeconds), fileName, std::max<qint64>(durationSeconds, 0),
        16000,        1,         QStringLiteral("pcm_s16le"),
    };
    QHash<QUuid, RawAudioHistoryAsset> assets = m_assets;
    assets.insert(transcriptId, asset);
    HistoryStatus status = fileSystem.makeOwnerOnly(destination);
    if (status)
        status = writeManifest(assets);
    if (!status) {
        (void)fileSystem.removeItem(destination);
        return status;
    }
    m_assets = std::move(assets);
    return {};
}

QString RawAudioHistory::pathOf(const QString& fileName) const
{
    return m_files.rawAudioDirectory() + QLatin1Char('/') + fileName;
}

HistoryStatus RawAudioHistory::keepOnly(const QHash<QUuid, RawAudioHistoryAsset>& kept) const
{
    QSet<QString> keptNames;
    for (const RawAudioHistoryAsset& asset : kept)
        keptNames.insert(asset.fileName);
    const auto entries = m_files.fileSystem().directoryEntries(m_files.rawAudioDirectory());
    if (!entries)
        return entries.error();
    for (const QString& name : entries.value()) {
        if (keptNames.contains(name))
            continue;
        if (auto status = m_files.fileSystem().removeItem(pathOf(name)); !status)
            return status;
    }
    return {};
}

HistoryStatus RawAudioHistory::emptyFolder() const
{
    return keepOnly({});
}

HistoryStatus RawAudioHistory::writeManifest(const QHash<QUuid, RawAudioHistoryAsset>& assets) const
{
    QList<RawAudioHistoryAsset> newestFirst = assets.values();
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto& left, const auto& right) { return left.createdAt > right.createdAt; });
    return m_files.writeManifest(newestFirst);
}

} // namespace quillvane

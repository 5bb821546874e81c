#pragma once

#include "history/EncryptedHistoryFiles.h"
#include "history/HistoryTypes.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillvane {

// The kept raw audio: the .qvraudio files in the raw-audio folder and their records
// in the encrypted manifest, one per transcript. Main thread only.
class RawAudioHistory {
public:
    static constexpr double keepSeconds = 2592000; // 30 days, whatever the transcript retention

    explicit RawAudioHistory(const EncryptedHistoryFiles& files) : m_files(files) {}

    const QHash<QUuid, RawAudioHistoryAsset>& assets() const { return m_assets; }

    // Keeps the manifest's records that are wanted and whose file is there, and the
    // whole chunks a crash left of the recordings in interrupted (by id, with their
    // start), deletes every other item in the folder (other left-over .partial files
    // included), and writes the manifest again when the records changed.
    [[nodiscard]] HistoryStatus load(bool enabled, const QSet<QUuid>& transcriptIds, HistoryDate now,
                                     const QHash<QUuid, HistoryDate>& interrupted = {});
    // Deletes the selected records' files, then writes the manifest without them.
    [[nodiscard]] HistoryStatus remove(const std::function<bool(const RawAudioHistoryAsset&)>& isSelected);
    // Moves a finished writer's file into the folder as the transcript's audio.
    [[nodiscard]] HistoryStatus commit(const QString& temporaryPath, const QUuid& transcriptId,
                                       HistoryDate createdAt, qint64 durationSeconds);

private:
    QString pathOf(const QString& fileName) const;
    // Cuts an interrupted recording's file to its whole chunks, ends it and puts it
    // where kept audio lives; none when nothing of it can be read.
    [[nodiscard]] std::optional<RawAudioHistoryAsset> salvage(const QUuid& id, HistoryDate createdAt,
                                                              const SymmetricKey& key) const;
    [[nodiscard]] HistoryStatus keepOnly(const QHash<QUuid, RawAudioHistoryAsset>& kept) const;
    [[nodiscard]] HistoryStatus emptyFolder() const;
    [[nodiscard]] HistoryStatus writeManifest(const QHash<QUuid, RawAudioHistoryAsset>& assets) const;

    const EncryptedHistoryFiles& m_files;
    QHash<QUuid, RawAudioHistoryAsset> m_assets;
};

} // namespace quillvane

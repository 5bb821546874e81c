#pragma once

#include "HistoryError.h"
#include "HistoryTypes.h"

#include <QByteArray>
#include <QList>

// The JSON form of the history files: an array of objects, dates as seconds since
// 2001-01-01 UTC, upper-case identifiers, enumerations by case name, absent optional
// fields omitted.
namespace quillvane::coding {

[[nodiscard]] QByteArray encodeTranscripts(const QList<SavedTranscript>& transcripts);
[[nodiscard]] HistoryResult<QList<SavedTranscript>> decodeTranscripts(const QByteArray& json);

[[nodiscard]] QByteArray encodeRawAudioAssets(const QList<RawAudioHistoryAsset>& assets);
[[nodiscard]] HistoryResult<QList<RawAudioHistoryAsset>> decodeRawAudioAssets(const QByteArray& json);

} // namespace quillvane::coding

#pragma once

#include "history/HistoryError.h"
#include "history/HistoryTypes.h"

#include <QByteArray>
#include <QList>

// The JSON form of the history files: an array of objects, dates as seconds since
// 2001-01-01 UTC, upper-case identifiers, enumerations by case name, absent optional
// fields omitted. Encoding fails only for a date that is not a finite number.
namespace quillvane::coding {

[[nodiscard]] HistoryResult<QByteArray> encodeTranscripts(const QList<SavedTranscript>& transcripts);
[[nodiscard]] HistoryResult<QList<SavedTranscript>> decodeTranscripts(const QByteArray& json);

[[nodiscard]] HistoryResult<QByteArray> encodeRawAudioAssets(const QList<RawAudioHistoryAsset>& assets);
[[nodiscard]] HistoryResult<QList<RawAudioHistoryAsset>> decodeRawAudioAssets(const QByteArray& json);

} // namespace quillvane::coding

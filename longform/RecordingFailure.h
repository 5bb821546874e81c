#pragma once

#include "engine/audio/LongFormAudioChunker.h"
#include "engine/service/WhisperTranscriptionError.h"
#include "history/HistoryError.h"
#include "longform/LongFormInputError.h"

#include <QString>

#include <variant>

namespace quillvane {

// The controller went away while a chunk was on its way to it.
struct RecordingCancelled {};

// Why a recording ended before its input did: the input's error, the chunker's, the
// engine's, or the history's when a chunk's text could not be stored.
class RecordingFailure {
public:
    // Each is what it says; implicit, so that a failure of any stage returns as one.
    RecordingFailure(LongFormInputError error) : m_kind(std::move(error)) {}
    RecordingFailure(LongFormAudioChunkerError error) : m_kind(error) {}
    RecordingFailure(WhisperTranscriptionError error) : m_kind(std::move(error)) {}
    RecordingFailure(HistoryError error) : m_kind(std::move(error)) {}
    RecordingFailure(RecordingCancelled cancelled) : m_kind(cancelled) {}

    // The argument of the incomplete-recording status.
    QString localizedDescription() const;

private:
    std::variant<LongFormInputError, LongFormAudioChunkerError, WhisperTranscriptionError, HistoryError,
                 RecordingCancelled>
        m_kind;
};

} // namespace quillvane

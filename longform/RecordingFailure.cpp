#include "longform/RecordingFailure.h"

#include "core/Localization.h"

namespace quillvane {

QString RecordingFailure::localizedDescription() const
{
    struct Describe {
        QString operator()(const LongFormInputError& error) const { return error.localizedDescription(); }
        QString operator()(LongFormAudioChunkerError error) const { return description(error); }
        QString operator()(const WhisperTranscriptionError& error) const { return error.description(); }
        QString operator()(const HistoryError&) const { return localized("history.save_failed"); }
        QString operator()(RecordingCancelled) const { return localized("longform.error_cancelled"); }
    };
    return std::visit(Describe{}, m_kind);
}

} // namespace quillvane

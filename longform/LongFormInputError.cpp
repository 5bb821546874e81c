#include "longform/LongFormInputError.h"

#include "core/Localization.h"

namespace quillvane {
namespace {

const char* keyOf(StreamingMicrophoneError error)
{
    switch (error) {
    case StreamingMicrophoneError::couldNotPrepareInput:
        return "longform.error_input_format";
    case StreamingMicrophoneError::processingFellBehind:
        return "longform.error_processing_fell_behind";
    case StreamingMicrophoneError::interrupted:
        return "longform.error_capture_interrupted";
    }
    return "longform.error_capture_interrupted";
}

const char* keyOf(ScreenCaptureAudioError error)
{
    switch (error) {
    case ScreenCaptureAudioError::permissionDenied:
        return "longform.error_system_audio_permission";
    case ScreenCaptureAudioError::noDisplay:
        return "longform.error_system_audio_display";
    case ScreenCaptureAudioError::invalidAudioFormat:
        return "longform.error_system_audio_format";
    case ScreenCaptureAudioError::invalidTimestamp:
        return "longform.error_system_audio_timestamp";
    case ScreenCaptureAudioError::sourcesOutOfSync:
        return "longform.error_system_audio_sync";
    case ScreenCaptureAudioError::processingFellBehind:
        return "longform.error_processing_fell_behind";
    }
    return "longform.error_system_audio_sync";
}

} // namespace

std::optional<StreamingMicrophoneError> LongFormInputError::microphoneError() const
{
    if (const auto* error = std::get_if<StreamingMicrophoneError>(&m_kind))
        return *error;
    return std::nullopt;
}

std::optional<ScreenCaptureAudioError> LongFormInputError::systemAudioError() const
{
    if (const auto* error = std::get_if<ScreenCaptureAudioError>(&m_kind))
        return *error;
    return std::nullopt;
}

QString LongFormInputError::localizedDescription() const
{
    if (const auto* error = std::get_if<StreamingMicrophoneError>(&m_kind))
        return localized(keyOf(*error));
    if (const auto* error = std::get_if<ScreenCaptureAudioError>(&m_kind))
        return localized(keyOf(*error));
    return localized("longform.error_audio_server").arg(std::get<ServerError>(m_kind).message);
}

} // namespace quillvane

#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace quillvane {

// Failures of the microphone input.
enum class StreamingMicrophoneError {
    couldNotPrepareInput, // no microphone to record from
    processingFellBehind, // the stream was full when the next event came
    interrupted,          // the microphone was moved, suspended or lost; or the computer went to sleep
};

// Failures of the combined microphone and system-audio input.
enum class ScreenCaptureAudioError {
    permissionDenied, // the audio server refused to record
    noDisplay,        // no output device whose audio could be recorded
    invalidAudioFormat,
    invalidTimestamp,
    sourcesOutOfSync,
    processingFellBehind,
};

// Why a long-form input could not start or stopped early: one of the inputs' own cases,
// or the audio server's own error, which carries the server's words.
class LongFormInputError {
public:
    LongFormInputError(StreamingMicrophoneError error) : m_kind(error) {} // NOLINT(google-explicit-constructor)
    LongFormInputError(ScreenCaptureAudioError error) : m_kind(error) {}  // NOLINT(google-explicit-constructor)
    static LongFormInputError audioServer(QString message) { return LongFormInputError(ServerError{std::move(message)}); }

    std::optional<StreamingMicrophoneError> microphoneError() const;
    std::optional<ScreenCaptureAudioError> systemAudioError() const;
    bool isAudioServerError() const { return std::holds_alternative<ServerError>(m_kind); }

    // The text shown to the user.
    QString localizedDescription() const;

    bool operator==(const LongFormInputError&) const = default;

private:
    struct ServerError {
        QString message;
        bool operator==(const ServerError&) const = default;
    };
    explicit LongFormInputError(ServerError error) : m_kind(std::move(error)) {}

    std::variant<StreamingMicrophoneError, ScreenCaptureAudioError, ServerError> m_kind;
};

} // namespace quillvane

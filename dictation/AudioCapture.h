#pragma once

#include "core/Result.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillvane {

// Why the microphone did not record, or stopped recording.
class AudioCaptureError {
public:
    enum class Kind {
        // The audio server would not start the recording; the detail is its own text.
        engineStartFailed,
        // There is no input to record from.
        couldNotPrepareInput,
        // The recording has a gap: audio was lost between two blocks.
        couldNotConvertInput,
        // The audio server refuses this application the microphone.
        accessDenied,
        // The recording ended by itself (the server went away, the stream was killed);
        // what was recorded until then is intact. The detail says why.
        inputLost,
    };

    AudioCaptureError(Kind kind, QString detail = {})
        : m_kind(kind)
        , m_detail(std::move(detail))
    {
    }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    // A text for people.
    QString description() const;

    bool operator==(const AudioCaptureError&) const = default;

private:
    Kind m_kind;
    QString m_detail;
};

// The microphone for push-to-talk: one recording at a time, 16 kHz mono float samples
// appended in capture order. start, stop, reset and the reads run on the main thread;
// the audio arrives on the audio server's thread.
class AudioCapture {
public:
    // Called on the audio thread, at most once per recording for a gap and once for a
    // lost input; must not block.
    using FailureHandler = std::function<void(const AudioCaptureError&)>;

    virtual ~AudioCapture() = default;

    // Gets the input ready so that a later start records at once; the microphone
    // records nothing until then. Harmless to call again.
    virtual void warmUp() = 0;
    // Gives up what warmUp holds.
    virtual void coolDown() = 0;

    // Ends and forgets any previous recording, then records. Fails with
    // couldNotPrepareInput, accessDenied or engineStartFailed.
    [[nodiscard]] virtual Result<void, AudioCaptureError> start() = 0;
    // Keeps the audio captured until the call, which the server may still be
    // delivering, and nothing after it returns. Keeps samples and failure.
    virtual void stop() = 0;
    // Empties the samples and clears the failure.
    virtual void reset() = 0;

    virtual std::vector<float> samples() const = 0;
    // The first gap of the recording; samples stop growing once it is set.
    virtual std::optional<AudioCaptureError> failure() const = 0;
};

using AudioCaptureFactory = std::function<std::unique_ptr<AudioCapture>(AudioCapture::FailureHandler onFailure)>;

} // namespace quillvane

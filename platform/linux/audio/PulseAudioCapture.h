#pragma once

#include "dictation/AudioCapture.h"
#include "platform/linux/audio/CapturedSamples.h"
#include "platform/linux/audio/PulseAudioRecordStream.h"

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

class PulseAudioConnection;

// The push-to-talk microphone: a record stream in small fragments from the preferred
// microphone while it is there, else the server's default input, and never from an
// output's monitor. Warmed up, the stream waits corked, so that a recording starts with
// two round trips to the server (which microphone, then go) and its first sample within
// milliseconds of the key.
class PulseAudioCapture : public AudioCapture {
public:
    static constexpr std::chrono::milliseconds fragment {20};

    // preferredMicrophone: a source name, or empty; without it, always the default.
    PulseAudioCapture(std::shared_ptr<PulseAudioConnection> connection, FailureHandler onFailure,
                      std::function<QByteArray()> preferredMicrophone = {});
    ~PulseAudioCapture() override;

    void warmUp() override;
    void coolDown() override;
    [[nodiscard]] Result<void, AudioCaptureError> start() override;
    void stop() override;
    void reset() override;
    std::vector<float> samples() const override;
    std::optional<AudioCaptureError> failure() const override;

    // CLOCK_MONOTONIC nanoseconds by which the recording's first sample had been
    // captured: the first block's arrival less its length. None before audio arrives.
    std::optional<qint64> firstSampleCapturedBy() const;
    // The server's index of the stream (pactl's source-output number), while open.
    std::optional<quint32> streamIndex() const;

private:
    // Under the connection's lock: a stream on the microphone to record now, corked.
    [[nodiscard]] Result<void, AudioCaptureError> prepareStream(std::chrono::milliseconds timeout);
    [[nodiscard]] Result<void, AudioCaptureError> openStream(const QByteArray& device, std::chrono::milliseconds timeout);
    // On the event thread, with the connection's lock held.
    void receive(std::span<const float> samples, qint64 arrival);
    void reportGap();
    void reportEnd(const PulseAudioError& error);
    // Under the connection's lock: when the delivered audio reaches this monotonic time.
    bool hasDeliveredUntil(qint64 time) const;

    std::shared_ptr<PulseAudioConnection> m_connection;
    FailureHandler m_onFailure;
    std::function<QByteArray()> m_preferredMicrophone;
    CapturedSamples m_captured;
    // Main thread, under the connection's lock; callbacks read them under the same lock.
    std::unique_ptr<PulseAudioRecordStream> m_stream;
    bool m_isRecording = false;
    std::optional<qint64> m_firstSampleCapturedBy;
    std::size_t m_deliveredSamples = 0;
};

} // namespace quillvane

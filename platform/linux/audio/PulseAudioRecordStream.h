#pragma once

#include "platform/linux/audio/PulseAudioConnection.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <span>

struct pa_stream;

namespace quillvane {

// A record stream of recognition samples (32-bit float, mono, 16 kHz; the server
// converts) from one source. The owner calls it from any thread but the connection's
// event thread, holding the connection's lock exactly once: the calls that wait for
// the server give the lock up meanwhile, and a lock held twice would stay held. The
// event thread delivers the callbacks with the lock held.
class PulseAudioRecordStream {
public:
    static constexpr int sampleRate = 16000;

    struct Options {
        // What the mixer shows for the stream.
        QByteArray name;
        // A source name; empty for the default source.
        QByteArray device;
        // How much audio each delivery holds: delivery lags capture by about this much.
        std::chrono::milliseconds fragment {20};
        // Connected but silent until uncorked.
        bool startCorked = false;
        // Ends with its device instead of following the server to another: a source
        // that goes away would otherwise be replaced by whatever the server has left.
        bool staysOnDevice = false;
    };

    // Called on the event thread with the lock held; they must not block.
    struct Callbacks {
        // arrival: CLOCK_MONOTONIC nanoseconds when the block reached this process; its
        // last sample was captured before.
        std::function<void(std::span<const float> samples, qint64 arrival)> samples;
        // Audio was lost between two blocks.
        std::function<void()> gap;
        // The stream failed or was killed after it had opened.
        std::function<void(const PulseAudioError& error)> ended;
    };

    PulseAudioRecordStream(PulseAudioConnection& connection, Options options, Callbacks callbacks);
    ~PulseAudioRecordStream();
    PulseAudioRecordStream(const PulseAudioRecordStream&) = delete;
    PulseAudioRecordStream& operator=(const PulseAudioRecordStream&) = delete;

    // Needs a ready connection; waits at most timeout for the server's answer.
    [[nodiscard]] Result<void, PulseAudioError> open(std::chrono::milliseconds timeout);
    bool isOpen() const;
    // Pauses or resumes the stream without waiting for the server's answer: audio
    // flows as soon as the server has it, and the answer can take a block of the
    // source's time.
    void setCorked(bool corked);
    // Drops what the server holds for the stream but has not delivered.
    void flush();
    // The source the stream records from now; it follows moves.
    QByteArray deviceName() const;
    // The server's index of the stream, as pactl lists source outputs.
    std::optional<quint32> serverIndex() const;

private:
    static void stateChanged(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, std::size_t bytes, void* self);
    void close();

    PulseAudioConnection& m_connection;
    Options m_options;
    Callbacks m_callbacks;
    pa_stream* m_stream = nullptr;
    bool m_wasOpen = false;
};

} // namespace quillvane

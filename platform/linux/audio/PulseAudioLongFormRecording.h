#pragma once

#include "longform/RecordStream.h"
#include "platform/linux/audio/PulseAudioConnection.h"

#include <QCoro/QCoroTask>

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pa_stream;

namespace quillvane {

// A long-form recording on the audio server: one record stream per source on the
// process's connection, so that every callback runs on its event thread. The
// server converts to 16 kHz mono float and is asked for 100 ms fragments (a private
// server's default would be 2 s), and what it hands in is passed on in 100 ms pieces
// whatever its sizes, so the consumer's bound holds the stretch it is meant to. Each source's timeline is
// its first fragment's capture time (now less the server's latency) plus the frames
// read; delivery begins where every source has audio.
class PulseAudioLongFormRecording final : public RecordStream {
public:
    static constexpr unsigned fragmentBytes = 1600 * sizeof(float);

    // The microphone recorded is the one preferredMicrophone names (a source name) while
    // it is there, else the server's default input; without it, always the default.
    explicit PulseAudioLongFormRecording(std::shared_ptr<PulseAudioConnection> server,
                                         std::function<QByteArray()> preferredMicrophone = {});
    // Disconnects at once: no callback reaches the receiver afterwards.
    ~PulseAudioLongFormRecording() override;

    QCoro::Task<Result<void, RecordStreamError>> open(std::vector<RecordSource> sources,
                                                       RecordStreamReceiver& receiver) override;
    QCoro::Task<Result<void, RecordStreamError>> start() override;
    QCoro::Task<Result<void, RecordStreamError>> stop() override;
    QCoro::Task<> close() override;

    struct Epoch;
    struct Source;

private:
    QCoro::Task<Result<void, RecordStreamError>> resolveDevices(std::vector<RecordSource> sources);
    QCoro::Task<Result<void, RecordStreamError>> connectStreams();
    QCoro::Task<Result<void, RecordStreamError>> uncork();
    void disconnect();

    std::shared_ptr<PulseAudioConnection> m_server;
    std::function<QByteArray()> m_preferredMicrophone;
    // The server while open.
    std::shared_ptr<PulseAudioConnection> m_connection;
    std::vector<std::unique_ptr<Source>> m_sources;
    RecordStreamReceiver* m_receiver = nullptr;
};

class PulseAudioLongFormRecordingFactory final : public RecordStreamFactory {
public:
    explicit PulseAudioLongFormRecordingFactory(std::shared_ptr<PulseAudioConnection> server,
                                               std::function<QByteArray()> preferredMicrophone = {})
        : m_server(std::move(server))
        , m_preferredMicrophone(std::move(preferredMicrophone))
    {
    }

    std::unique_ptr<RecordStream> makeRecordStream() override
    {
        return std::make_unique<PulseAudioLongFormRecording>(m_server, m_preferredMicrophone);
    }

private:
    std::shared_ptr<PulseAudioConnection> m_server;
    std::function<QByteArray()> m_preferredMicrophone;
};

} // namespace quillvane

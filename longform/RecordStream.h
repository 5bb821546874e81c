#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace quillvane {

// What a long-form recording takes its audio from, on the audio server.
enum class RecordSource {
    microphone,  // the default source
    systemAudio, // the monitor of the default sink: what the computer plays
};

enum class RecordStreamFailure {
    serverUnavailable, // no audio server to talk to
    refused,           // the server would not record for us
    noMicrophone,      // no default source, or only the monitor of an output
    noOutput,          // no default sink, so nothing to hear the computer's audio from
    interrupted,       // a source was moved, suspended or removed while recording
    failed,            // anything else the server reported
};

struct RecordStreamError {
    RecordStreamFailure failure = RecordStreamFailure::failed;
    QString message; // the server's words, for the user where no better text exists

    bool operator==(const RecordStreamError&) const = default;
};

// Receives a recording's audio. Every call of one recording, for all of its sources,
// comes on the same audio thread, one at a time.
class RecordStreamReceiver {
public:
    virtual ~RecordStreamReceiver() = default;
    // 16 kHz mono float samples. presentationSeconds places the first sample on a
    // monotonic timeline: the moment the source's first fragment after the last start
    // was captured, plus the frames read since; it is shared by the sources of one
    // recording.
    virtual void audioReceived(RecordSource source, std::span<const float> samples, double presentationSeconds) = 0;
    // The recording broke; no audio follows.
    virtual void recordingFailed(const RecordStreamError& error) = 0;
};

// One recording of one or two sources, whose streams start and stop together.
class RecordStream {
public:
    virtual ~RecordStream() = default;
    // Connects a stream per source without starting it; done once all are ready.
    virtual QCoro::Task<Result<void, RecordStreamError>> open(std::vector<RecordSource> sources,
                                                               RecordStreamReceiver& receiver) = 0;
    // Starts all streams at once; each source's timeline is anchored anew.
    virtual QCoro::Task<Result<void, RecordStreamError>> start() = 0;
    // Stops all streams at once. What they had captured is delivered before this
    // completes; nothing is delivered after it until the next start.
    virtual QCoro::Task<Result<void, RecordStreamError>> stop() = 0;
    // Disconnects; no call reaches the receiver once this completes.
    virtual QCoro::Task<> close() = 0;
};

// Opens the sources and starts them: how every recording begins.
QCoro::Task<Result<void, RecordStreamError>> openAndStart(RecordStream& stream, std::vector<RecordSource> sources,
                                                          RecordStreamReceiver& receiver);

class RecordStreamFactory {
public:
    virtual ~RecordStreamFactory() = default;
    virtual std::unique_ptr<RecordStream> makeRecordStream() = 0;
};

} // namespace quillvane

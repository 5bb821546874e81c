#pragma once

#include "core/Result.h"
#include "longform/LongFormAudioStream.h"
#include "longform/LongFormInputError.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillvane {

// A source of a long-form recording as the controller drives it, from the main thread.
// Every operation awaits the audio server; none blocks.
class LongFormAudioInput {
public:
    virtual ~LongFormAudioInput() = default;
    // The stream of the new recording.
    virtual QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> start() = 0;
    // Ends with a checkpoint on the stream once everything recorded before it is there.
    virtual QCoro::Task<Result<void, LongFormInputError>> pause() = 0;
    virtual QCoro::Task<Result<void, LongFormInputError>> resume() = 0;
    // Ends the stream after the audio recorded so far.
    virtual QCoro::Task<> stop() = 0;
};

enum class LongFormInputKind { microphone, microphoneAndSystemAudio };

// Makes the input of each new recording.
class LongFormInputFactory {
public:
    virtual ~LongFormInputFactory() = default;
    virtual std::shared_ptr<LongFormAudioInput> makeInput(LongFormInputKind kind) = 0;
};

class RecordStreamFactory;

// The inputs over the audio server's record streams.
class RecordStreamInputFactory final : public LongFormInputFactory {
public:
    explicit RecordStreamInputFactory(RecordStreamFactory& recordStreams) : m_recordStreams(recordStreams) {}
    std::shared_ptr<LongFormAudioInput> makeInput(LongFormInputKind kind) override;

private:
    RecordStreamFactory& m_recordStreams;
};

} // namespace quillvane

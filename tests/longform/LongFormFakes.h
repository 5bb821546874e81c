#pragma once

#include "longform/ChunkRecognizer.h"
#include "longform/LongFormAudioInput.h"
#include "longform/LongFormUsageTelemetry.h"
#include "longform/RecordPermission.h"
#include "longform/RecordStream.h"
#include "longform/SystemSettingsOpener.h"
#include "longform/WillSleepNotifier.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Fakes of the platform and the engine for the long-form logic. Each records what it
// was asked and answers what the test set.
namespace quillvane::test {

// 100 ms of a steady non-zero sample, the size of one microphone event.
std::vector<float> tenthOfASecond(float value = 0.25f);

// A record stream whose answers the test sets and whose audio the test hands in.
class FakeRecordStream final : public RecordStream {
public:
    struct Script {
        Result<void, RecordStreamError> openResult;
        Result<void, RecordStreamError> startResult;
        Result<void, RecordStreamError> stopResult;
        std::vector<RecordSource> openedSources;
        RecordStreamReceiver* receiver = nullptr;
        int starts = 0;
        int stops = 0;
        bool isRunning = false;
        bool isClosed = false;
    };

    explicit FakeRecordStream(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    QCoro::Task<Result<void, RecordStreamError>> open(std::vector<RecordSource> sources,
                                                       RecordStreamReceiver& receiver) override;
    QCoro::Task<Result<void, RecordStreamError>> start() override;
    QCoro::Task<Result<void, RecordStreamError>> stop() override;
    QCoro::Task<> close() override;

private:
    std::shared_ptr<Script> m_script;
};

class FakeRecordStreamFactory final : public RecordStreamFactory {
public:
    std::unique_ptr<RecordStream> makeRecordStream() override;

    // Hands audio to the receiver of the last stream, as the audio thread would.
    void deliver(RecordSource source, const std::vector<float>& samples, double presentationSeconds = 0) const;
    void fail(const RecordStreamError& error) const;

    // The script of the next stream to be made, and of those made so far.
    std::shared_ptr<FakeRecordStream::Script> next = std::make_shared<FakeRecordStream::Script>();
    std::vector<std::shared_ptr<FakeRecordStream::Script>> made;
};

// An input driven by the test: it hands out the stream and the test speaks into it.
class FakeInput final : public LongFormAudioInput {
public:
    QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> start() override;
    QCoro::Task<Result<void, LongFormInputError>> pause() override;
    QCoro::Task<Result<void, LongFormInputError>> resume() override;
    QCoro::Task<> stop() override;

    // Hands in this many seconds of audio as 100 ms events, letting the consumer keep up.
    void speak(double seconds, float value = 0.25f);
    void fail(const LongFormInputError& error);
    bool isStreaming() const { return m_producer.has_value(); }

    std::optional<LongFormInputError> startError;
    std::optional<LongFormInputError> pauseError;
    std::optional<LongFormInputError> resumeError;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;

private:
    std::optional<LongFormAudioProducer> m_producer;
};

class FakeInputFactory final : public LongFormInputFactory {
public:
    std::shared_ptr<LongFormAudioInput> makeInput(LongFormInputKind kind) override;

    // The input the next recording gets; a fresh one after each.
    std::shared_ptr<FakeInput> next = std::make_shared<FakeInput>();
    std::shared_ptr<FakeInput> last;
    std::vector<LongFormInputKind> kinds;
};

// Released by the test to let a held recognition finish.
class Gate : public QObject {
    Q_OBJECT

public:
    void open() { emit opened(); }

signals:
    void opened();
};

// Recognises every chunk as "chunk N" (N from 1), or as the texts the test lists.
class FakeRecognizer final : public ChunkRecognizer {
public:
    QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(std::vector<float> samples) override;

    QStringList texts;                       // used in order while there are any
    std::optional<int> failingCall;          // the 1-based call that fails
    bool holdsNext = false;                  // the next call waits for gate
    Gate gate;
    std::vector<std::size_t> chunkSizes;
};

class FakeRecognizerSource final : public ChunkRecognizerSource {
public:
    std::shared_ptr<ChunkRecognizer> recognizer() const override { return isReady ? engine : nullptr; }
    void setReady(bool ready)
    {
        isReady = ready;
        emit recognizerChanged();
    }

    std::shared_ptr<FakeRecognizer> engine = std::make_shared<FakeRecognizer>();
    bool isReady = true;
};

class FakeRecordPermission final : public RecordPermission {
public:
    QCoro::Task<State> recordPermission() override;
    QCoro::Task<bool> requestRecordPermission() override;

    State state = State::granted;
    bool answer = true;
    int requests = 0;
};

class FakeWillSleep final : public WillSleepNotifier {
public:
    void sleepNow() { emit willSleep(); }
};

class FakeUsageTelemetry final : public LongFormUsageTelemetry {
public:
    QUuid beginLongFormAttempt() override;
    void endLongFormAttempt(const QUuid& attempt, const LongFormUsageOutcome& outcome) override;

    QList<QUuid> begun;
    QList<std::pair<QUuid, LongFormUsageOutcome>> ended;
};

class FakeSettingsOpener final : public SystemSettingsOpener {
public:
    bool openPrivacyPage(const QString& anchor) override
    {
        anchors.append(anchor);
        return opens;
    }

    bool opens = true;
    QStringList anchors;
};

} // namespace quillvane::test

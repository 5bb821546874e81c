#include "tests/longform/LongFormFakes.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <gtest/gtest.h>

namespace quillvane::test {

std::vector<float> tenthOfASecond(float value)
{
    return std::vector<float>(1600, value);
}

QCoro::Task<Result<void, RecordStreamError>> FakeRecordStream::open(std::vector<RecordSource> sources,
                                                                     RecordStreamReceiver& receiver)
{
    m_script->openedSources = std::move(sources);
    m_script->receiver = &receiver;
    co_return m_script->openResult;
}

QCoro::Task<Result<void, RecordStreamError>> FakeRecordStream::start()
{
    ++m_script->starts;
    m_script->isRunning = m_script->startResult.hasValue();
    co_return m_script->startResult;
}

QCoro::Task<Result<void, RecordStreamError>> FakeRecordStream::stop()
{
    ++m_script->stops;
    m_script->isRunning = false;
    co_return m_script->stopResult;
}

QCoro::Task<> FakeRecordStream::close()
{
    m_script->isRunning = false;
    m_script->isClosed = true;
    m_script->receiver = nullptr;
    co_return;
}

std::unique_ptr<RecordStream> FakeRecordStreamFactory::makeRecordStream()
{
    made.push_back(std::exchange(next, std::make_shared<FakeRecordStream::Script>()));
    return std::make_unique<FakeRecordStream>(made.back());
}

void FakeRecordStreamFactory::deliver(RecordSource source, const std::vector<float>& samples,
                                      double presentationSeconds) const
{
    if (!made.empty() && made.back()->receiver)
        made.back()->receiver->audioReceived(source, samples, presentationSeconds);
}

void FakeRecordStreamFactory::fail(const RecordStreamError& error) const
{
    if (!made.empty() && made.back()->receiver)
        made.back()->receiver->recordingFailed(error);
}

QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> FakeInput::start()
{
    if (startError)
        co_return *startError;
    auto [producer, stream] = LongFormAudioStream::make();
    m_producer = producer;
    co_return std::move(stream);
}

QCoro::Task<Result<void, LongFormInputError>> FakeInput::pause()
{
    ++pauses;
    if (pauseError)
        co_return *pauseError;
    if (m_producer)
        (void)m_producer->yield(LongFormAudioEvent::checkpoint());
    co_return {};
}

QCoro::Task<Result<void, LongFormInputError>> FakeInput::resume()
{
    ++resumes;
    if (resumeError)
        co_return *resumeError;
    co_return {};
}

QCoro::Task<> FakeInput::stop()
{
    ++stops;
    if (m_producer)
        m_producer->finish();
    m_producer.reset();
    co_return;
}

void FakeInput::speak(double seconds, float value)
{
    const auto events = qint64(seconds * 10 + 0.5);
    for (qint64 event = 0; event < events && m_producer; ++event) {
        (void)m_producer->yield(LongFormAudioEvent::ofSamples(tenthOfASecond(value)));
        // Well inside the bound, so that the test never makes the recording fall behind.
        if (m_producer->waitingCount() >= 32) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !m_producer || m_producer->waitingCount() == 0; }, 10000));
        }
    }
    if (m_producer) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_producer || m_producer->waitingCount() == 0; }, 10000));
    }
}

void FakeInput::fail(const LongFormInputError& error)
{
    if (m_producer)
        m_producer->finish(error);
    m_producer.reset();
}

std::shared_ptr<LongFormAudioInput> FakeInputFactory::makeInput(LongFormInputKind kind)
{
    kinds.push_back(kind);
    last = std::exchange(next, std::make_shared<FakeInput>());
    return last;
}

QCoro::Task<Result<QString, WhisperTranscriptionError>> FakeRecognizer::transcribe(std::vector<float> samples)
{
    chunkSizes.push_back(samples.size());
    const int call = int(chunkSizes.size());
    if (std::exchange(holdsNext, false))
        co_await qCoro(&gate, &Gate::opened);
    if (failingCall == call)
        co_return WhisperTranscriptionError::transcriptionFailed();
    if (!texts.isEmpty())
        co_return texts.takeFirst();
    co_return QStringLiteral("chunk %1").arg(call);
}

QCoro::Task<RecordPermission::State> FakeRecordPermission::recordPermission()
{
    co_return state;
}

QCoro::Task<bool> FakeRecordPermission::requestRecordPermission()
{
    ++requests;
    co_return answer;
}

QUuid FakeUsageTelemetry::beginLongFormAttempt()
{
    begun.append(QUuid::createUuid());
    return begun.back();
}

void FakeUsageTelemetry::endLongFormAttempt(const QUuid& attempt, const LongFormUsageOutcome& outcome)
{
    ended.append({attempt, outcome});
}

} // namespace quillvane::test

// The part of the long-form controller that runs while a recording does: the loop that
// cuts the input's stream into chunks and recognises them, the record and raw audio
// kept up to date after every chunk, and the ways a recording ends.
#include "longform/LongFormCaptureController.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/TextReplacements.h"
#include "engine/audio/RecognitionAudio.h"
#include "history/TranscriptHistoryStore.h"
#include "longform/ChunkRecognizer.h"
#include "longform/LongFormUsageTelemetry.h"

#include <QFile>

namespace quillvane {
namespace {

RecordingFailure failureOf(ChunkerFailure<RecordingFailure> failure)
{
    if (const auto* chunkerError = std::get_if<LongFormAudioChunkerError>(&failure))
        return *chunkerError;
    return std::get<RecordingFailure>(std::move(failure));
}

QCoro::Task<std::optional<RecordingFailure>> cancelledChunk()
{
    co_return RecordingFailure(RecordingCancelled{});
}

// Whole seconds, halves away from zero.
qint64 wholeSeconds(qint64 samples)
{
    return (samples + recognitionSampleRate / 2) / recognitionSampleRate;
}

} // namespace

QCoro::Task<std::optional<RecordingFailure>> LongFormCaptureController::ChunkConsumer::operator()(
    WhisperAudioChunk chunk) const
{
    if (!controller)
        return cancelledChunk();
    return controller->recognizeChunk(std::move(chunk), recognizer);
}

QCoro::Task<> LongFormCaptureController::runTranscriptionLoop(LongFormAudioStream stream,
                                                              std::shared_ptr<ChunkRecognizer> recognizer)
{
    const QPointer<LongFormCaptureController> self(this);
    const ChunkConsumer consumer{self, std::move(recognizer)};
    auto created = Chunker::create(chunkDurationSeconds);
    if (!created) {
        QCoro::Task<> stopping = stopInputs();
        co_await stopping;
        QCoro::Task<bool> finalizing = finalizeRawAudio(false);
        const bool rawAudioKept = co_await finalizing;
        if (self)
            endIncomplete(localized("longform.status_chunker_failed"), !rawAudioKept);
        co_return;
    }
    Chunker chunker = std::move(created).value();
    for (;;) {
        LongFormAudioStream::NextItem next = stream.next();
        LongFormStreamItem item = co_await next;
        if (!self)
            co_return;
        if (!item) {
            QCoro::Task<> ending = endAfterFailure(item.error(), &chunker, consumer);
            co_await ending;
            co_return;
        }
        if (!item.value())
            break;
        QCoro::Task<std::optional<RecordingFailure>> handling =
            handleEvent(std::move(*item.value()), chunker, consumer);
        std::optional<RecordingFailure> failure = co_await handling;
        if (!self)
            co_return;
        if (failure) {
            QCoro::Task<> ending = endAfterFailure(std::move(*failure), &chunker, consumer);
            co_await ending;
            co_return;
        }
    }
    auto finishing = chunker.finish(consumer);
    ChunkerOutcome<RecordingFailure> finished = co_await std::move(finishing);
    if (!self)
        co_return;
    if (finished) {
        QCoro::Task<> ending = endAfterFailure(failureOf(std::move(*finished)), &chunker, consumer);
        co_await ending;
        co_return;
    }
    QCoro::Task<> ending = endNormally();
    co_await ending;
}

QCoro::Task<std::optional<RecordingFailure>> LongFormCaptureController::handleEvent(LongFormAudioEvent event,
                                                                                    Chunker& chunker,
                                                                                    const ChunkConsumer& consumer)
{
    const QPointer<LongFormCaptureController> self(this);
    if (event.kind == LongFormAudioEvent::Kind::checkpoint) {
        auto flushing = chunker.flush(consumer);
        ChunkerOutcome<RecordingFailure> flushed = co_await std::move(flushing);
        if (!self)
            co_return RecordingFailure(RecordingCancelled{});
        if (flushed)
            co_return failureOf(std::move(*flushed));
        setSystemCaptureTransitioning(false);
        resetRibbon();
        // A capture failure during the pause has already said what happened.
        if (m_phase == Phase::paused)
            setStatusKey("longform.status_paused");
        co_return std::nullopt;
    }
    // Blocks that arrive while pausing or finishing do not move the ribbon.
    if (m_phase == Phase::recording) {
        m_ribbonHistory.append(event.samples);
        publishRibbon();
    }
    QCoro::Task<> writing = appendRawAudio(event.samples);
    co_await writing;
    if (!self)
        co_return RecordingFailure(RecordingCancelled{});
    auto appending = chunker.append(event.samples, consumer);
    ChunkerOutcome<RecordingFailure> appended = co_await std::move(appending);
    if (appended)
        co_return failureOf(std::move(*appended));
    co_return std::nullopt;
}

QCoro::Task<std::optional<RecordingFailure>> LongFormCaptureController::recognizeChunk(
    WhisperAudioChunk chunk, std::shared_ptr<ChunkRecognizer> recognizer)
{
    const QPointer<LongFormCaptureController> self(this);
    const auto sampleCount = qint64(chunk.samples.size());
    QCoro::Task<Result<QString, WhisperTranscriptionError>> recognizing = recognizer->transcribe(std::move(chunk.samples));
    const Result<QString, WhisperTranscriptionError> recognized = co_await recognizing;
    if (!self)
        co_return RecordingFailure(RecordingCancelled{});
    if (!recognized) {
        m_chunkTranscriptionFailed = true;
        co_return RecordingFailure(recognized.error());
    }
    const QString text =
        (m_services.replacements ? m_services.replacements->apply(recognized.value()) : recognized.value()).trimmed();
    m_settledSampleCount += sampleCount;
    setSavedDurationSeconds(wholeSeconds(m_settledSampleCount));
    if (!text.isEmpty())
        setTranscript(m_transcript.isEmpty() ? text : m_transcript + QLatin1Char(' ') + text);
    if (m_savedTranscriptID) {
        const HistoryStatus stored =
            m_services.history.updateCapturingTranscript(*m_savedTranscriptID, m_transcript, m_savedDurationSeconds);
        if (!stored) {
            m_chunkTranscriptionFailed = true;
            co_return RecordingFailure(stored.error());
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> LongFormCaptureController::endNormally()
{
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<bool> settling = stopInputsAndSettleRawAudio();
    const bool rawAudioKept = co_await settling;
    if (!self)
        co_return;

    Phase phase = m_pendingCaptureFailure ? Phase::incomplete : Phase::completed;
    QString status = m_pendingCaptureFailure ? *m_pendingCaptureFailure
        : hasTranscriptText()                ? localized("longform.status_completed")
                                             : localized("longform.status_no_speech");
    if (!rawAudioKept)
        status = localized("longform.status_audio_history_save_failed");
    if (!m_savedTranscriptID) {
        phase = Phase::incomplete;
        status = localized("longform.status_history_save_failed");
    } else if (!m_services.history.finishLongFormTranscript(*m_savedTranscriptID, m_transcript,
                                                            m_savedDurationSeconds, !m_pendingCaptureFailure)) {
        phase = Phase::incomplete;
        status = localized("longform.status_history_save_failed");
        m_services.history.reportError(QStringLiteral("history.save_failed"));
    }
    // Every end clears the transition: a failed pause must not leave finish ignored
    // and quitting waiting for ever.
    m_timer.stop();
    setSystemCaptureTransitioning(false);
    setPhase(phase);
    setStatus(status);
    endUsageAttempt();
    releaseCoordinator();
    endTranscription();
}

QCoro::Task<> LongFormCaptureController::endAfterFailure(RecordingFailure failure, Chunker* chunker,
                                                         const ChunkConsumer& consumer)
{
    const QPointer<LongFormCaptureController> self(this);
    // Audio already buffered is still recognised, unless recognising is what failed.
    if (!m_chunkTranscriptionFailed && !chunker->isFinished()) {
        auto finishing = chunker->finish(consumer);
        ChunkerOutcome<RecordingFailure> finished = co_await std::move(finishing);
        if (!self)
            co_return;
        if (finished)
            failure = failureOf(std::move(*finished));
    }
    QCoro::Task<bool> settling = stopInputsAndSettleRawAudio();
    const bool rawAudioKept = co_await settling;
    if (self)
        endIncomplete(localized("longform.status_incomplete").arg(failure.localizedDescription()), !rawAudioKept);
}

QCoro::Task<bool> LongFormCaptureController::stopInputsAndSettleRawAudio()
{
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<> stopping = stopInputs();
    co_await stopping;
    if (!self)
        co_return false;
    QCoro::Task<bool> finalizing = finalizeRawAudio(hasTranscriptText());
    co_return co_await finalizing;
}

void LongFormCaptureController::endIncomplete(const QString& message, bool rawAudioFailed)
{
    m_timer.stop();
    setPhase(Phase::incomplete);
    resetRibbon();
    setSystemCaptureTransitioning(false);
    setStatus(rawAudioFailed ? localized("longform.status_audio_history_save_failed") : message);
    if (m_savedTranscriptID
        && !m_services.history.finishLongFormTranscript(*m_savedTranscriptID, m_transcript, m_savedDurationSeconds,
                                                        false)) {
        setStatusKey("longform.status_history_save_failed");
        m_services.history.reportError(QStringLiteral("history.save_failed"));
    }
    endUsageAttempt();
    releaseCoordinator();
    endTranscription();
}

void LongFormCaptureController::endTranscription()
{
    m_isTranscribing = false;
    emit transcriptionEnded();
}

// Raw audio.

QCoro::Task<> LongFormCaptureController::appendRawAudio(const std::vector<float>& samples)
{
    const std::shared_ptr<EncryptedRawAudioWriter> writer = m_rawAudioHistoryWriter;
    if (!writer)
        co_return;
    if (!m_services.history.rawAudioHistoryEnabled()) {
        m_rawAudioHistoryWriter.reset();
        QCoro::Task<> discarding = writer->discard();
        co_await discarding;
        co_return;
    }
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<HistoryStatus> appending = writer->append(QList<float>(samples.begin(), samples.end()));
    const HistoryStatus appended = co_await std::move(appending);
    // A writer switched off meanwhile has been discarded already.
    if (!self || appended || m_rawAudioHistoryWriter != writer)
        co_return;
    m_rawAudioHistoryWriter.reset();
    QCoro::Task<> discarding = writer->discard();
    co_await discarding;
    if (self)
        rawAudioFailed();
}

QCoro::Task<bool> LongFormCaptureController::finalizeRawAudio(bool keep)
{
    const std::shared_ptr<EncryptedRawAudioWriter> writer = std::exchange(m_rawAudioHistoryWriter, nullptr);
    if (!writer)
        co_return !m_rawAudioHistorySaveFailed;
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<HistoryResult<std::optional<QString>>> finishing = writer->finish();
    const HistoryResult<std::optional<QString>> finished = co_await std::move(finishing);
    if (!self)
        co_return false;
    bool isSettled = finished.hasValue();
    if (isSettled && finished.value()) {
        const QString& path = *finished.value();
        if (keep && m_savedTranscriptID && m_rawAudioCaptureStartedAt)
            isSettled = m_services.history
                            .commitRawAudio(path, *m_savedTranscriptID, *m_rawAudioCaptureStartedAt,
                                            m_savedDurationSeconds)
                            .hasValue();
        else
            isSettled = QFile::remove(path);
    }
    m_rawAudioCaptureStartedAt.reset();
    if (isSettled)
        co_return true;
    QCoro::Task<> discarding = writer->discard();
    co_await discarding;
    if (self)
        rawAudioFailed();
    co_return false;
}

QCoro::Task<> LongFormCaptureController::discardRawAudioAfterSwitchOff()
{
    const std::shared_ptr<EncryptedRawAudioWriter> writer = std::exchange(m_rawAudioHistoryWriter, nullptr);
    if (!writer)
        co_return;
    m_rawAudioCaptureStartedAt.reset();
    QCoro::Task<> discarding = writer->discard();
    co_await discarding;
}

void LongFormCaptureController::rawAudioFailed()
{
    setRawAudioHistorySaveFailed(true);
    m_services.history.reportError(QStringLiteral("history.raw_audio_save_failed"));
}

// Usage.

void LongFormCaptureController::endUsageAttempt()
{
    if (!m_usageAttempt)
        return;
    const QUuid attempt = *std::exchange(m_usageAttempt, std::nullopt);
    if (!m_services.usageTelemetry)
        return;
    m_services.usageTelemetry->endLongFormAttempt(
        attempt, LongFormUsageOutcome{false, hasTranscriptText(), isTranscriptSaved(),
                                      m_phase == Phase::incomplete || m_chunkTranscriptionFailed});
}

} // namespace quillvane

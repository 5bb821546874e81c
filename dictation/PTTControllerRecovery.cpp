// What the user does with a dictation that did not end in its field: copy the kept
// text or a preserved entry, recognise the kept audio again or drop it, close a
// verified insertion, or save it to the history.
#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "dictation/Clipboard.h"
#include "dictation/PTTController.h"
#include "dictation/Recognizer.h"
#include "history/TranscriptHistoryStore.h"

namespace quillvane {

bool PTTController::hasRecoveryText() const
{
    return m_finalizedTextForRecovery && !m_finalizedTextForRecovery->isEmpty();
}

bool PTTController::canRetryRecognition() const
{
    // Not while a retry or an insertion runs: a second retry would insert the text
    // twice, and a discard during one would bring the dictation back.
    return !m_isCapturing && !m_isFinalizing && !m_isRecovering && !m_recordedAudioForRetry.empty()
           && !m_finalizedTextForRecovery;
}

bool PTTController::copyToClipboard(const QString& text)
{
    return m_platform.clipboard && m_platform.clipboard->copy(text);
}

void PTTController::copyRecoveryText()
{
    if (!hasRecoveryText())
        return;
    if (!copyToClipboard(*m_finalizedTextForRecovery)) {
        setRecoveryStatus(localized("ptt.copy_failed"));
        return;
    }
    setHasCopiedRecovery(true);
    reportOutcome(PushToTalkUsageOutcome::copyOnlyRecovery);
    setRecoveryStatus(localized("ptt.copy_succeeded"));
}

void PTTController::copyPreservedTranscript(const QUuid& id)
{
    const std::optional<PTTPreviousTranscript> entry = m_preservedTranscripts.entry(id);
    if (!entry || !copyToClipboard(entry->text))
        return;
    const std::shared_ptr<PushToTalkUsageAttempt> attempt = m_preservedTranscripts.markCopied(id);
    if (attempt && m_platform.usage)
        m_platform.usage->endAttempt(attempt, PushToTalkUsageOutcome::copyOnlyRecovery);
}

void PTTController::retryRecognition()
{
    std::shared_ptr<Recognizer> recognizer = m_model.recognizer();
    if (!canRetryRecognition() || !recognizer)
        return;
    if (!m_coordinator.acquire(CaptureActivityCoordinator::Owner::pushToTalk)) {
        setStatus(localized("ptt.status_capture_busy"));
        return;
    }
    setRecovering(true);
    showCapsule(PTTCapsuleState::finalizing);
    setStatus(localized("ptt.status_retrying_recognition"));
    retryWith(this, std::move(recognizer), m_attempt);
}

QCoro::Task<> PTTController::retryWith(QPointer<PTTController> self, std::shared_ptr<Recognizer> recognizer,
                                       quint64 attempt)
{
    auto pass = recognizer->transcribe(self->m_recordedAudioForRetry, {});
    const Result<RecognizedText, WhisperTranscriptionError> result = co_await pass;
    if (!self || self->m_attempt != attempt)
        co_return;
    if (!result) {
        self->keepUnrecognisedAudio(localized("ptt.status_recognition_error").arg(result.error().description()));
    } else if (!self->takeFinalText(result.value())) {
        self->keepAudioWithoutSpeech();
    } else {
        QCoro::Task<> inserting = insertFinalText(self, attempt);
        co_await inserting;
        if (!self)
            co_return;
    }
    self->setRecovering(false);
    self->releaseCoordinator();
}

void PTTController::discardAttempt()
{
    if (!canRetryRecognition())
        return;
    reportOutcome(PushToTalkUsageOutcome::failed);
    m_recordedAudioForRetry.clear();
    audioCapture().reset();
    setPartialText({});
    setFinalText({});
    m_capturedTarget.reset();
    m_insertionSnapshot.reset();
    setWasInserted(false);
    setHasCopiedRecovery(false);
    setRecoveryStatus(localized("ptt.recovery_discarded"));
    setStatus(localized("ptt.status_attempt_discarded"));
    clearCapsule();
}

bool PTTController::canSetResultAside() const
{
    // Kept audio has its own ways out, Retry and Discard.
    return !m_isCapturing && !m_isFinalizing && !m_isRecovering && !m_wasInserted
           && (hasRecoveryText() || m_hasCaptureFailure) && m_recordedAudioForRetry.empty();
}

void PTTController::setResultAside()
{
    if (!canSetResultAside())
        return;
    const bool keepsText = hasRecoveryText();
    preserveForNextCapture();
    setFinalText({});
    setPartialText({});
    m_capturedTarget.reset();
    m_insertionSnapshot.reset();
    setHasCaptureFailure(false);
    setRecoveryStatus(localized(keepsText ? "ptt.recovery_preserved_for_next_capture" : "ptt.recovery_idle"));
    setStatus(localized("ptt.status_ready"));
    clearCapsule();
}

void PTTController::done()
{
    if (!m_wasInserted)
        return;
    setFinalText({});
    setPartialText({});
    m_finalizedTextForRecovery.reset();
    m_capturedTarget.reset();
    m_insertionSnapshot.reset();
    m_recordedAudioForRetry.clear();
    audioCapture().reset();
    setWasInserted(false);
    setWasSaved(false);
    setHasCopiedRecovery(false);
    setHasCaptureFailure(false);
    setRecoveryStatus(localized("ptt.recovery_idle"));
    setStatus(localized("ptt.status_ready"));
    clearCapsule();
}

void PTTController::saveToHistory()
{
    if (!m_wasInserted || m_wasSaved || m_finalText.isEmpty() || !m_history)
        return;
    if (!m_history->saveTranscript(m_finalText, TranscriptSource::pushToTalk)) {
        m_history->reportError(QStringLiteral("history.save_failed"));
        return;
    }
    setWasSaved(true);
    m_preservedTranscripts.markSaved(m_lastInsertedEntry);
    showCapsule(PTTCapsuleState::savedToHistory);
    setStatus(localized("ptt.status_saved_to_history"));
}

void PTTController::savePreservedTranscript(const QUuid& id)
{
    const std::optional<PTTPreviousTranscript> entry = m_preservedTranscripts.entry(id);
    if (!entry || entry->wasSaved || !m_history)
        return;
    if (!m_history->saveTranscript(entry->text, TranscriptSource::pushToTalk)) {
        m_history->reportError(QStringLiteral("history.save_failed"));
        return;
    }
    m_preservedTranscripts.markSaved(id);
}

} // namespace quillvane

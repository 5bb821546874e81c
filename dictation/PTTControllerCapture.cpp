// A dictation from the request to its outcome: the microphone, the partial passes,
// the final recognition, the insertion, cancelling and capture failures.
#include "dictation/PTTController.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/TextReplacements.h"
#include "dictation/FocusedTextInsertion.h"
#include "dictation/PTTCapsulePresenter.h"
#include "dictation/Recognizer.h"
#include "dictation/SpeechCheck.h"
#include "dictation/TaskCancellation.h"

namespace quillvane {

namespace {
constexpr auto kPushToTalk = CaptureActivityCoordinator::Owner::pushToTalk;
}

AudioCapture& PTTController::audioCapture()
{
    if (!m_audioCapture) {
        // Audio-thread reports hop to the main thread, tagged with the dictation they
        // belong to, so that a late report never ends a newer dictation.
        m_audioCapture = m_platform.makeAudioCapture([this](const AudioCaptureError& error) {
            const quint64 attempt = m_attempt.load();
            QMetaObject::invokeMethod(this, [this, error, attempt] {
                if (attempt == m_attempt.load())
                    handleAudioFailure(error);
            }, Qt::QueuedConnection);
        });
    }
    return *m_audioCapture;
}

void PTTController::releaseCoordinator()
{
    m_coordinator.release(kPushToTalk);
}

void PTTController::requestCapture(bool fromFnKey)
{
    if (m_isCapturing || m_isRecovering)
        return;
    // Whatever comes of it is shown where the user is when the key went down.
    m_showsInContextCapsule = fromFnKey;
    m_capsuleDisplayPoint = m_capsule ? m_capsule->pointerPosition() : std::nullopt;
    // A key press sets an un-inserted, uncopied text aside and records anew; a button
    // cannot, so that a click never hides a text the user has not seen placed.
    const bool setsPendingTextAside = fromFnKey && m_finalizedTextForRecovery
                                      && !m_finalizedTextForRecovery->isEmpty() && !m_hasCopiedRecovery
                                      && !m_wasInserted && !m_coordinator.isBusy()
                                      && m_recordedAudioForRetry.empty();
    if (const std::optional<PTTCapsuleState> refusal = startRefusal(setsPendingTextAside)) {
        refusePress(*refusal);
        return;
    }
    if (!m_coordinator.acquire(kPushToTalk)) {
        refusePress(PTTCapsuleState::captureBusy);
        return;
    }
    if (setsPendingTextAside)
        preserveForNextCapture();

    setHasCaptureFailure(false);
    clearCapsule();
    m_insertionSnapshot.reset();

    using State = MicrophonePermission::State;
    switch (m_platform.microphone->recordPermission()) {
    case State::denied:
        denyMicrophone();
        return;
    case State::undetermined:
    case State::unavailable:
        // Asking connects again: the audio server may be back since it was last seen.
        askForMicrophone(fromFnKey);
        return;
    case State::granted:
        setMicrophoneState(State::granted);
        beginCapture();
        return;
    }
}

void PTTController::refuseWithoutMicrophone()
{
    releaseCoordinator();
    setRecoveryStatus(localized("ptt.recovery_audio_not_captured"));
    refusePress(PTTCapsuleState::noMicrophone);
}

std::optional<PTTCapsuleState> PTTController::startRefusal(bool setsPendingTextAside) const
{
    if (!isModelReady())
        return m_model.isLoading() ? PTTCapsuleState::modelLoading : PTTCapsuleState::modelUnavailable;
    if (canStartNewCapture() || setsPendingTextAside)
        return std::nullopt;
    return m_coordinator.isBusy() ? PTTCapsuleState::captureBusy : PTTCapsuleState::recoveryPending;
}

std::optional<PTTCapsuleState> PTTController::pressRefusal() const
{
    if (m_isCapturing || m_isFinalizing || m_isRecovering)
        return std::nullopt;
    if (const std::optional<PTTCapsuleState> refusal = startRefusal(false))
        return refusal;
    using State = MicrophonePermission::State;
    const State microphone = m_platform.microphone->recordPermission();
    if (microphone == State::denied || microphone == State::unavailable)
        return PTTCapsuleState::microphoneUnavailable;
    if (!hasMicrophoneInput())
        return PTTCapsuleState::noMicrophone;
    return std::nullopt;
}

void PTTController::refusePress(PTTCapsuleState refusal)
{
    setStatus(localized(refusalStatusKey(refusal)));
    showCapsule(refusal);
}

void PTTController::denyMicrophone()
{
    releaseCoordinator();
    setMicrophoneState(MicrophonePermission::State::denied);
    setStatus(localized("ptt.status_microphone_denied"));
    showCapsule(PTTCapsuleState::microphoneUnavailable);
}

void PTTController::askForMicrophone(bool fromFnKey)
{
    if (m_isRequestingMicrophone)
        return;
    m_isRequestingMicrophone = true;
    setRecovering(true);
    setStatus(localized("ptt.status_requesting_microphone"));
    askForMicrophoneTask(this, fromFnKey);
}

QCoro::Task<> PTTController::askForMicrophoneTask(QPointer<PTTController> self, bool fromFnKey)
{
    QCoro::Task<bool> asking = self->m_platform.microphone->requestRecordPermission();
    co_await asking;
    if (!self)
        co_return;
    self->m_isRequestingMicrophone = false;
    self->setRecovering(false);
    // Asking only probes the audio server again: what it answers now is the state.
    using State = MicrophonePermission::State;
    const State state = self->m_platform.microphone->recordPermission();
    if (fromFnKey && self->m_isShortcut) {
        self->setMicrophoneState(state);
        self->releaseCoordinator();
        co_return;
    }
    if (state == State::denied) {
        self->denyMicrophone();
        co_return;
    }
    self->setMicrophoneState(state);
    if (state != State::granted) {
        self->releaseCoordinator();
        self->refusePress(PTTCapsuleState::microphoneUnavailable);
        co_return;
    }
    if (fromFnKey && !self->m_fnIsDown) {
        self->releaseCoordinator();
        self->setStatus(localized("ptt.status_hold_fn_to_retry"));
        co_return;
    }
    self->beginCapture();
}

void PTTController::beginCapture()
{
    if (m_isCapturing || m_isRecovering)
        return;
    AudioCapture& capture = audioCapture();
    capture.reset();
    m_recordedAudioForRetry.clear();
    m_finalizedTextForRecovery.reset();
    setPartialText({});
    setFinalText({});
    setFinalLanguage({});
    setWasInserted(false);
    setHasCopiedRecovery(false);
    m_capturedTarget.reset();
    m_targetFocusHidden = false;
    m_capsuleReceiverIcon.clear();

    ++m_attempt;
    const Result<void, AudioCaptureError> started = capture.start();
    if (!started) {
        if (started.error().kind() == AudioCaptureError::Kind::accessDenied) {
            denyMicrophone();
            return;
        }
        if (started.error().kind() == AudioCaptureError::Kind::couldNotPrepareInput) {
            refuseWithoutMicrophone();
            return;
        }
        releaseCoordinator();
        setStatus(localized("ptt.status_capture_error").arg(started.error().description()));
        setRecoveryStatus(localized("ptt.recovery_audio_not_captured"));
        showCapsule(PTTCapsuleState::captureFailure);
        return;
    }
    if (m_usageAttempt)
        reportOutcome(PushToTalkUsageOutcome::failed);
    m_usageAttempt = m_platform.usage ? m_platform.usage->beginAttempt() : nullptr;
    setCapturing(true);
    showCapsule(PTTCapsuleState::recording);
    setStatus(localized("ptt.status_recording"));
    startPartialRecognition();
    // The focus is inspected once the microphone runs, so that the first words are
    // not spent on accessibility calls.
    m_targetCapture = captureTarget(this, m_attempt);
}

QCoro::Task<> PTTController::captureTarget(QPointer<PTTController> self, quint64 attempt)
{
    std::optional<FocusedTextTarget> target;
    bool focusHidden = false;
    QString icon;
    if (FocusedTextInsertion* insertion = self->m_platform.insertion) {
        QCoro::Task<TargetInspection> inspecting = insertion->inspectFocusedTarget();
        const TargetInspection inspection = co_await inspecting;
        if (!self || self->m_attempt != attempt)
            co_return;
        target = inspection.target;
        focusHidden = inspection.focusHidden;
        QCoro::Task<QString> naming = insertion->receiverIconName(target);
        icon = co_await naming;
        if (!self || self->m_attempt != attempt)
            co_return;
    }
    // A dictation cancelled or broken off meanwhile has no target to keep.
    if (self->m_hasCaptureFailure || (!self->m_isCapturing && !self->m_isFinalizing))
        co_return;
    self->m_capturedTarget = target;
    self->m_targetFocusHidden = focusHidden;
    self->m_capsuleReceiverIcon = icon;
    self->setRecoveryStatus(localized(target ? "ptt.target_captured" : "ptt.target_unavailable"));
    // Shown again now that it knows the target's screen and application.
    if (self->m_capsuleState == PTTCapsuleState::recording)
        self->showCapsule(PTTCapsuleState::recording);
}

void PTTController::startPartialRecognition()
{
    takePartialRecognition();
    auto cancellation = std::make_shared<TaskCancellation>();
    m_partialRecognition = PartialLoop {runPartialRecognition(this, cancellation), cancellation};
}

std::optional<PTTController::PartialLoop> PTTController::takePartialRecognition()
{
    std::optional<PartialLoop> loop = std::exchange(m_partialRecognition, std::nullopt);
    if (loop)
        loop->cancellation->cancel();
    return loop;
}

QCoro::Task<> PTTController::runPartialRecognition(QPointer<PTTController> self,
                                                   std::shared_ptr<TaskCancellation> cancellation)
{
    while (!cancellation->isCancelled()) {
        QCoro::Task<bool> sleeping = cancellation->sleep(self->scaled(partialInterval));
        const bool slept = co_await sleeping;
        if (!slept || !self)
            co_return;
        std::shared_ptr<Recognizer> recognizer = self->m_model.recognizer();
        if (!recognizer)
            co_return;
        std::vector<float> samples = self->audioCapture().samples();
        // Without speech the engine would invent text: no pass, no partial text.
        if (samples.size() < minimumPartialSamples || !containsSpeech(samples))
            continue;
        auto pass = recognizer->transcribe(std::move(samples), cancellation->stopToken());
        const Result<RecognizedText, WhisperTranscriptionError> result = co_await pass;
        if (cancellation->isCancelled() || !self)
            co_return;
        if (!result) {
            self->setRecoveryStatus(localized("ptt.partial_failed"));
            continue;
        }
        if (!self->m_isCapturing)
            co_return;
        if (const QString text = self->replaced(result.value().text); !text.isEmpty())
            self->setPartialText(text);
    }
}

void PTTController::finishCapture()
{
    if (!m_isCapturing)
        return;
    setCapturing(false);
    setFinalizing(true);
    showCapsule(PTTCapsuleState::finalizing);
    AudioCapture& capture = audioCapture();
    capture.stop();
    if (capture.failure()) {
        handleCaptureFailure();
        return;
    }
    m_recordedAudioForRetry = capture.samples();
    m_keptAudioHeardNoSpeech = false;
    std::optional<PartialLoop> loop = takePartialRecognition();
    setStatus(m_recordingEndStatus.isEmpty() ? localized("ptt.status_finalizing")
                                             : std::exchange(m_recordingEndStatus, QString()));
    setRecovering(true);
    finishAfterPartialLoop(this, std::move(loop), std::exchange(m_targetCapture, std::nullopt), m_attempt);
}

QCoro::Task<> PTTController::finishAfterPartialLoop(QPointer<PTTController> self, std::optional<PartialLoop> loop,
                                                    std::optional<QCoro::Task<>> targetCapture, quint64 attempt)
{
    // No partial pass may still hold the engine when the final one starts, and the
    // text goes where the focus was when the key went down.
    if (loop)
        co_await loop->task;
    if (targetCapture)
        co_await *targetCapture;
    if (!self || self->m_attempt != attempt || self->m_hasCaptureFailure)
        co_return;
    if (self->audioCapture().failure()) {
        self->handleCaptureFailure();
        co_return;
    }
    QCoro::Task<> finalizing = finalize(self, attempt);
    co_await finalizing;
    if (!self || self->m_attempt != attempt)
        co_return;
    self->setRecovering(false);
    self->setFinalizing(false);
    self->refreshStatusItem();
    self->releaseCoordinator();
}

QCoro::Task<> PTTController::finalize(QPointer<PTTController> self, quint64 attempt)
{
    std::shared_ptr<Recognizer> recognizer = self->m_model.recognizer();
    if (!recognizer) {
        // The recording is over: the capsule must not go on saying "recognising".
        self->keepUnrecognisedAudio(localized("ptt.status_model_not_ready"));
        co_return;
    }
    if (self->m_recordedAudioForRetry.empty()) {
        self->reportOutcome(PushToTalkUsageOutcome::failed);
        self->setStatus(localized("ptt.status_no_audio"));
        self->setRecoveryStatus(localized("ptt.recovery_audio_not_captured"));
        self->showCapsule(PTTCapsuleState::noAudio);
        co_return;
    }
    if (!containsSpeech(self->m_recordedAudioForRetry)) {
        self->keepAudioWithoutSpeech();
        co_return;
    }
    auto pass = recognizer->transcribe(self->m_recordedAudioForRetry, {});
    const Result<RecognizedText, WhisperTranscriptionError> result = co_await pass;
    if (!self || self->m_attempt != attempt)
        co_return;
    if (!result) {
        self->keepUnrecognisedAudio(localized("ptt.status_recognition_error").arg(result.error().description()));
        co_return;
    }
    if (self->m_hasCaptureFailure || self->audioCapture().failure())
        co_return;
    if (!self->takeFinalText(result.value())) {
        self->keepAudioWithoutSpeech();
        co_return;
    }
    QCoro::Task<> inserting = insertFinalText(self, attempt);
    co_await inserting;
}

QString PTTController::replaced(const QString& text) const
{
    return m_platform.replacements ? m_platform.replacements->apply(text) : text;
}

// A text the rules remove entirely is as good as no speech: nothing to insert.
bool PTTController::takeFinalText(const RecognizedText& recognized)
{
    const QString text = replaced(recognized.text);
    if (text.isEmpty())
        return false;
    setFinalLanguage(recognized.language);
    setFinalText(text);
    m_finalizedTextForRecovery = text;
    m_recordedAudioForRetry.clear();
    return true;
}

void PTTController::keepUnrecognisedAudio(const QString& statusText)
{
    m_keptAudioHeardNoSpeech = false;
    setStatus(statusText);
    setRecoveryStatus(localized("ptt.recovery_audio_preserved"));
    showCapsule(PTTCapsuleState::recognitionFailure);
}

void PTTController::keepAudioWithoutSpeech()
{
    m_keptAudioHeardNoSpeech = true;
    reportOutcome(PushToTalkUsageOutcome::failed);
    setStatus(localized("ptt.status_no_speech"));
    setRecoveryStatus(localized("ptt.no_speech_audio_kept"));
    showCapsule(PTTCapsuleState::noSpeech);
}

QCoro::Task<> PTTController::insertFinalText(QPointer<PTTController> self, quint64 attempt)
{
    const std::optional<QString> text = self->m_finalizedTextForRecovery;
    if (!text || text->isEmpty())
        co_return;
    FocusedTextInsertion* insertion = self->m_platform.insertion;
    if (!self->m_capturedTarget || !insertion) {
        self->failInsertion(localized(self->m_targetFocusHidden ? "ptt.status_focus_hidden"
                                                                 : "ptt.status_target_unavailable"));
        co_return;
    }
    auto inserting = insertion->insertText(*text, *self->m_capturedTarget, self->m_insertionSnapshot);
    const InsertionOutcome outcome = co_await inserting;
    if (!self || self->m_attempt != attempt)
        co_return;
    self->m_insertionSnapshot = outcome.snapshot;
    switch (outcome.kind) {
    case InsertionOutcome::Kind::verified:
        self->markInsertionVerified();
        break;
    case InsertionOutcome::Kind::typedUnverified:
        self->keepTypedText();
        break;
    case InsertionOutcome::Kind::failed:
        self->failInsertion(insertionFailureStatus(outcome));
        break;
    }
}

void PTTController::failInsertion(const QString& statusText)
{
    setWasInserted(false);
    setStatus(statusText);
    setRecoveryStatus(localized("ptt.copy_paste_guidance"));
    showCapsule(PTTCapsuleState::insertionFailure);
}

void PTTController::keepTypedText()
{
    // Typed text cannot be read back: it stays copyable, and its usage attempt travels
    // with it until the user copies it.
    setWasInserted(false);
    if (m_finalizedTextForRecovery)
        preserveTranscript(*m_finalizedTextForRecovery);
    m_finalizedTextForRecovery.reset();
    setRecoveryStatus(localized("ptt.recovery_idle"));
    setStatus(localized("ptt.status_ready"));
    clearCapsule();
}

void PTTController::markInsertionVerified()
{
    reportOutcome(PushToTalkUsageOutcome::success);
    setWasInserted(true);
    setWasSaved(false);
    preserveTranscript(m_finalText);
    m_finalizedTextForRecovery.reset();
    m_recordedAudioForRetry.clear();
    m_insertionSnapshot.reset();
    setRecoveryStatus(localized("ptt.recovery_insert_verified"));
    setStatus(localized("ptt.status_ready"));
    clearCapsule();
}

void PTTController::cancel()
{
    if (!m_isCapturing)
        return;
    dropRecording();
    setRecoveryStatus(localized("ptt.recovery_cancelled"));
    setStatus(localized("ptt.status_cancelled"));
}

void PTTController::dropRecording()
{
    reportOutcome(PushToTalkUsageOutcome::canceled);
    std::optional<PartialLoop> loop = takePartialRecognition();
    AudioCapture& capture = audioCapture();
    capture.stop();
    capture.reset();
    m_recordedAudioForRetry.clear();
    m_capturedTarget.reset();
    m_finalizedTextForRecovery.reset();
    m_insertionSnapshot.reset();
    setPartialText({});
    setFinalText({});
    setCapturing(false);
    refreshStatusItem();
    setWasInserted(false);
    setHasCopiedRecovery(false);
    setRecoveryStatus(localized("ptt.recovery_idle"));
    clearCapsule();
    releaseAfterPartialLoop(this, std::move(loop), false, m_attempt);
}

QCoro::Task<> PTTController::releaseAfterPartialLoop(QPointer<PTTController> self, std::optional<PartialLoop> loop,
                                                     bool endsRecovery, quint64 attempt)
{
    if (loop)
        co_await loop->task;
    if (!self || self->m_attempt != attempt)
        co_return;
    if (endsRecovery) {
        self->setRecovering(false);
        self->setFinalizing(false);
        self->refreshStatusItem();
    }
    self->releaseCoordinator();
}

void PTTController::handleAudioFailure(const AudioCaptureError& error)
{
    if (error.kind() == AudioCaptureError::Kind::couldNotConvertInput) {
        handleCaptureFailure();
        return;
    }
    if (error.kind() == AudioCaptureError::Kind::inputLost)
        endRecordingBecause(localized("ptt.status_recording_ended").arg(error.description()));
}

void PTTController::handleCaptureFailure()
{
    if ((!m_isCapturing && !m_isFinalizing) || m_hasCaptureFailure)
        return;
    setHasCaptureFailure(true);
    reportOutcome(PushToTalkUsageOutcome::failed);
    setCapturing(false);
    setFinalizing(true);
    setRecovering(true);
    AudioCapture& capture = audioCapture();
    capture.stop();
    refreshStatusItem();
    std::optional<PartialLoop> loop = takePartialRecognition();
    // A recording with a gap is not recognised: the audio before the gap goes too.
    m_recordedAudioForRetry.clear();
    capture.reset();
    m_capturedTarget.reset();
    m_finalizedTextForRecovery.reset();
    m_insertionSnapshot.reset();
    setPartialText({});
    setFinalText({});
    setWasInserted(false);
    setWasSaved(false);
    setHasCopiedRecovery(false);
    setStatus(localized("ptt.status_audio_conversion_failed"));
    setRecoveryStatus(localized("ptt.recovery_capture_incomplete"));
    showCapsule(PTTCapsuleState::captureFailure);
    releaseAfterPartialLoop(this, std::move(loop), true, m_attempt);
}

void PTTController::endRecordingBecause(const QString& statusText)
{
    if (!m_isCapturing)
        return;
    m_recordingEndStatus = statusText;
    finishCapture();
    m_recordingEndStatus.clear();
}

} // namespace quillvane

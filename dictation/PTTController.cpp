#include "dictation/PTTController.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "dictation/MicrophoneChoice.h"
#include "dictation/PTTCapsulePresenter.h"
#include "dictation/PTTStatusItem.h"
#include "dictation/PushToTalkKeySource.h"
#include "dictation/Recognizer.h"
#include "dictation/StatusAnnouncer.h"
#include "dictation/TaskCancellation.h"
#include "history/TranscriptHistoryStore.h"

namespace quillvane {

PTTController::PTTController(RecognizerSource& model, CaptureActivityCoordinator& coordinator,
                             TranscriptHistoryStore* history, PTTControllerPlatform platform, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_coordinator(coordinator)
    , m_history(history)
    , m_platform(std::move(platform))
    , m_status(localized("ptt.status_loading_model"))
    , m_inputStatus(localized("ptt.input_disabled"))
    , m_recoveryStatus(localized("ptt.recovery_idle"))
{
    Q_ASSERT(m_platform.makeAudioCapture && m_platform.microphone && m_platform.defaults);
    m_hasInputMonitoringPermission = m_platform.keySource && m_platform.keySource->hasAccess();
    m_hasAccessibilityPermission = m_platform.accessibility && m_platform.accessibility->isTrusted();
    setMicrophoneState(m_platform.microphone->recordPermission());
    connect(&m_model, &RecognizerSource::statusChanged, this, &PTTController::refreshStatusItem);
    if (MicrophoneChoice* microphones = m_platform.microphones)
        connect(microphones, &MicrophoneChoice::changed, this, &PTTController::followMicrophones);
    if (PushToTalkKeySource* keys = m_platform.keySource) {
        connect(keys, &PushToTalkKeySource::keyChanged, this, &PTTController::handleKeyChange);
        connect(keys, &PushToTalkKeySource::otherKeyPressed, this, &PTTController::handleShortcut);
        connect(keys, &PushToTalkKeySource::keyRecorded, this, &PTTController::applyRecordedKey);
        connect(keys, &PushToTalkKeySource::stateChanged, this, &PTTController::applyKeySourceState);
        connect(keys, &PushToTalkKeySource::accessChanged, this, &PTTController::refreshFnInput);
    }
    followAvailableActions();
}

PTTController::~PTTController()
{
    if (m_partialRecognition)
        m_partialRecognition->cancellation->cancel();
    if (m_transientIndicator)
        m_transientIndicator->cancel();
    // The capture goes first: its failure handler points at this controller.
    m_audioCapture.reset();
}

void PTTController::setStatusItem(PTTStatusItem* statusItem)
{
    m_statusItem = statusItem;
    refreshStatusItem();
}

bool PTTController::isModelReady() const
{
    return m_model.recognizer() != nullptr;
}

bool PTTController::isModelLoadingVisible() const
{
    return !isModelReady() && !m_isRecovering && !m_isCapturing;
}

bool PTTController::canStartNewCapture() const
{
    if (!isModelReady() || m_coordinator.isBusy() || m_isCapturing || m_isRecovering)
        return false;
    // Audio kept after a recognition error must be retried or discarded first; audio
    // kept after no speech is dropped by the next dictation.
    if (!m_recordedAudioForRetry.empty() && !m_finalizedTextForRecovery && !m_keptAudioHeardNoSpeech)
        return false;
    if (m_finalizedTextForRecovery && !m_hasCopiedRecovery && !m_wasInserted)
        return false;
    return true;
}

void PTTController::setStatus(const QString& text)
{
    assign(m_status, text, &PTTController::statusChanged);
    announceStatus();
}

void PTTController::setMicrophoneState(MicrophonePermission::State state)
{
    using State = MicrophonePermission::State;
    assign(m_hasMicrophonePermission, state == State::granted, &PTTController::hasMicrophonePermissionChanged);
    assign(m_microphoneAccessDenied, state == State::denied, &PTTController::microphoneAccessDeniedChanged);
    const char* key = state == State::granted ? (hasMicrophoneInput() ? "ptt.microphone_granted" : "ptt.microphone_none")
                      : state == State::denied ? "ptt.microphone_denied"
                                               : "ptt.microphone_not_requested";
    assign(m_microphoneStatus, localized(key), &PTTController::microphoneStatusChanged);
}

bool PTTController::hasMicrophoneInput() const
{
    return !m_platform.microphones || !m_platform.microphones->hasNoInput();
}

void PTTController::followMicrophones()
{
    emit hasMicrophoneInputChanged();
    // The server may have gone or come with its inputs.
    setMicrophoneState(m_platform.microphone->recordPermission());
    if (m_capsuleState == PTTCapsuleState::noMicrophone && hasMicrophoneInput())
        clearCapsule();
}

void PTTController::setAccessibilityPermission(bool value)
{
    assign(m_hasAccessibilityPermission, value, &PTTController::hasAccessibilityPermissionChanged);
}

void PTTController::setInputMonitoringPermission(bool value)
{
    assign(m_hasInputMonitoringPermission, value, &PTTController::hasInputMonitoringPermissionChanged);
}

QVariant PTTController::capsuleStateForQml() const
{
    return m_capsuleState ? QVariant::fromValue(*m_capsuleState) : QVariant();
}

void PTTController::showCapsule(PTTCapsuleState state)
{
    if (m_transientIndicator) {
        m_transientIndicator->cancel();
        m_transientIndicator.reset();
    }
    setCapsuleState(state);
    if (m_capsule) {
        if (!m_showsInContextCapsule) {
            m_capsule->dismiss();
        } else {
            const std::optional<QRectF> bounds = m_capturedTarget ? m_capturedTarget->screenBounds : std::nullopt;
            m_capsule->show(state, bounds, m_capsuleDisplayPoint, m_capsuleReceiverIcon);
        }
    }
    if (controllerClearsCapsuleState(state)) {
        m_transientIndicator = std::make_shared<TaskCancellation>();
        clearCapsuleLater(this, state, scaled(*capsuleFadeDelay(state)), m_transientIndicator);
    }
}

QCoro::Task<> PTTController::clearCapsuleLater(QPointer<PTTController> self, PTTCapsuleState state,
                                               std::chrono::milliseconds delay,
                                               std::shared_ptr<TaskCancellation> cancellation)
{
    QCoro::Task<bool> sleeping = cancellation->sleep(delay);
    const bool elapsed = co_await sleeping;
    if (!elapsed || !self || self->m_capsuleState != state)
        co_return;
    self->m_transientIndicator.reset();
    self->setCapsuleState(std::nullopt);
    if (self->m_capsule)
        self->m_capsule->dismiss();
}

void PTTController::clearCapsule()
{
    if (m_transientIndicator) {
        m_transientIndicator->cancel();
        m_transientIndicator.reset();
    }
    setCapsuleState(std::nullopt);
    if (m_capsule)
        m_capsule->dismiss();
}

void PTTController::setCapsuleState(std::optional<PTTCapsuleState> state)
{
    if (m_capsuleState != state) {
        m_capsuleState = state;
        emit capsuleStateChanged();
    }
    refreshStatusItem();
}

void PTTController::followAvailableActions()
{
    // The kept audio and text change together with one of these, and never alone.
    for (const auto changed : {&PTTController::statusChanged, &PTTController::recoveryStatusChanged,
                               &PTTController::finalTextChanged, &PTTController::isCapturingChanged,
                               &PTTController::isFinalizingChanged, &PTTController::isRecoveringChanged,
                               &PTTController::wasInsertedChanged, &PTTController::hasCopiedRecoveryChanged,
                               &PTTController::capsuleStateChanged})
        connect(this, changed, this, &PTTController::availableActionsChanged);
    connect(&m_model, &RecognizerSource::statusChanged, this, &PTTController::availableActionsChanged);
    connect(&m_coordinator, &CaptureActivityCoordinator::isBusyChanged, this, &PTTController::availableActionsChanged);
}

void PTTController::refreshStatusItem()
{
    if (m_statusItem)
        m_statusItem->refresh();
}

void PTTController::announceStatus()
{
    refreshStatusItem();
    if (m_platform.announcer)
        m_platform.announcer->announce(m_status);
}

void PTTController::reportOutcome(PushToTalkUsageOutcome outcome)
{
    std::shared_ptr<PushToTalkUsageAttempt> attempt = std::exchange(m_usageAttempt, nullptr);
    if (attempt && m_platform.usage)
        m_platform.usage->endAttempt(attempt, outcome);
}

void PTTController::preserveForNextCapture()
{
    if (!m_finalizedTextForRecovery || m_finalizedTextForRecovery->isEmpty())
        return;
    const QUuid id = m_preservedTranscripts.append(*m_finalizedTextForRecovery, std::exchange(m_usageAttempt, nullptr));
    if (m_hasCopiedRecovery)
        m_preservedTranscripts.markCopied(id);
    m_finalizedTextForRecovery.reset();
    setFinalText({});
    setPartialText({});
    setWasInserted(false);
    setWasSaved(false);
    setHasCopiedRecovery(false);
    setRecoveryStatus(localized("ptt.recovery_preserved_for_next_capture"));
}

void PTTController::preserveTranscript(const QString& text)
{
    if (text.isEmpty())
        return;
    m_lastInsertedEntry = m_preservedTranscripts.append(text, std::exchange(m_usageAttempt, nullptr), true);
}

void PTTController::setWindowActions(std::function<void()> openWindow, std::function<void()> openSettings)
{
    m_openQuillvane = std::move(openWindow);
    m_openQuillvaneSettings = std::move(openSettings);
    refreshStatusItem();
    if (m_hasPendingWindowActivation) {
        m_hasPendingWindowActivation = false;
        openMainWindow();
    }
}

void PTTController::openMainWindow()
{
    if (!m_openQuillvane) {
        m_hasPendingWindowActivation = true;
        return;
    }
    m_showsInContextCapsule = false;
    if (m_capsule)
        m_capsule->dismiss();
    m_openQuillvane();
}

void PTTController::openFromStatusMenu()
{
    openMainWindow();
}

void PTTController::openSettingsFromStatusMenu()
{
    if (m_openQuillvaneSettings)
        m_openQuillvaneSettings();
}

void PTTController::tearDown()
{
    if (m_isCapturing)
        cancel();
    stopListening();
    if (m_capsule)
        m_capsule->dismiss();
}

int PTTController::keptTextCount() const
{
    const bool keepsRecoveryText = hasRecoveryText() && !m_hasCopiedRecovery && !m_wasInserted;
    return m_preservedTranscripts.keptOnlyHereCount() + (keepsRecoveryText ? 1 : 0);
}

bool PTTController::hasUnresolvedDictationWork() const
{
    if (m_isCapturing || m_isFinalizing || m_isRecovering)
        return true;
    if (m_finalizedTextForRecovery && !m_finalizedTextForRecovery->isEmpty() && !m_hasCopiedRecovery
        && !m_wasInserted && !m_wasSaved)
        return true;
    if (m_preservedTranscripts.hasUncopiedEntry())
        return true;
    return !m_recordedAudioForRetry.empty() && !m_finalizedTextForRecovery;
}

} // namespace quillvane

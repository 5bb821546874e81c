// The push-to-talk key and the three permissions dictation needs: watching the key in
// other applications, reading and writing their text fields, and the microphone.
#include "dictation/PTTController.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "dictation/PushToTalkKeySource.h"

namespace quillvane {

void PTTController::startListening()
{
    PushToTalkKeySource* keys = m_platform.keySource;
    if (!keys) {
        setListeningForFn(false);
        setInputStatus(localized("ptt.input_monitor_unavailable"));
        setStatus(localized("ptt.status_fn_unavailable").arg(localized("ptt.key_reason_no_source")));
        return;
    }
    // A connected server lets the first words be recorded within milliseconds of
    // the key going down.
    audioCapture().warmUp();
    m_hasStartedKeys = true;
    m_isStartingKeys = true;
    keys->start();
    m_isStartingKeys = false;
    applyKeySourceState();
}

void PTTController::stopListening()
{
    m_hasStartedKeys = false;
    if (PushToTalkKeySource* keys = m_platform.keySource)
        keys->stop();
    if (m_audioCapture && !m_isCapturing)
        m_audioCapture->coolDown();
    setListeningForFn(false);
    m_fnIsDown = false;
}

void PTTController::applyKeySourceState()
{
    PushToTalkKeySource* keys = m_platform.keySource;
    // Asking for access moves a source too; only a started one is followed.
    if (!keys || !m_hasStartedKeys || m_isStartingKeys)
        return;
    switch (keys->state()) {
    case PushToTalkKeySource::State::stopped:
    case PushToTalkKeySource::State::starting:
        return;
    case PushToTalkKeySource::State::listening:
        setListeningForFn(true);
        setInputMonitoringPermission(true);
        // A reason while listening says how the key works where it is not held.
        if (m_hasAccessibilityPermission && !keys->reason().isEmpty())
            setInputStatus(keys->reason());
        else
            setInputStatus(localized(m_hasAccessibilityPermission ? "ptt.input_listening"
                                                                  : "ptt.input_accessibility_required"));
        // The desktop's bindings work while the other ways still start: a recording they
        // began keeps its status.
        if (!m_isCapturing && !m_isRecovering && !m_isRequestingMicrophone)
            setStatus(localized(m_hasAccessibilityPermission ? "ptt.status_ready" : "ptt.status_accessibility_required"));
        return;
    case PushToTalkKeySource::State::unavailable:
    case PushToTalkKeySource::State::lost: {
        const bool wasHeld = m_fnIsDown;
        const QString reason = keys->reason();
        stopListening();
        setInputStatus(localized("ptt.input_monitor_unavailable"));
        // A key that can no longer come up ends its recording as if it had.
        if (wasHeld && m_isCapturing)
            endRecordingBecause(localized("ptt.status_recording_ended").arg(reason));
        else
            setStatus(localized("ptt.status_fn_unavailable").arg(reason));
        return;
    }
    }
}

void PTTController::handleKeyChange(bool isDown, qint64 timestamp)
{
    // Edges can arrive out of order; an older one than the last handled is stale.
    if (timestamp < m_lastFnEventTimestamp)
        return;
    m_lastFnEventTimestamp = timestamp;
    if (isDown == m_fnIsDown)
        return;
    m_fnIsDown = isDown;
    if (!isDown) {
        finishCapture();
        return;
    }
    m_isShortcut = false;
    m_statusBeforePress = m_status;
    requestCapture(true);
}

void PTTController::handleShortcut()
{
    if (!m_fnIsDown || m_isShortcut || !m_showsInContextCapsule)
        return;
    // What the press began goes without a word: nothing recorded is kept, a refusal's
    // capsule goes, and the status is what it was before the key went down. A request
    // for the microphone still on its way ends silently when it comes back.
    m_isShortcut = true;
    if (m_isCapturing)
        dropRecording();
    else if (m_capsuleState && (isRefusedPress(*m_capsuleState) || m_capsuleState == PTTCapsuleState::microphoneUnavailable))
        clearCapsule();
    setStatus(m_statusBeforePress);
}

void PTTController::refreshFnInput()
{
    setInputMonitoringPermission(m_platform.keySource && m_platform.keySource->hasAccess());
    setAccessibilityPermission(m_platform.accessibility && m_platform.accessibility->isTrusted());
    if (m_isCapturing || m_isRecovering || m_isRequestingMicrophone)
        return;
    if (m_hasInputMonitoringPermission) {
        if (!m_isListeningForFn && m_platform.defaults->boolValue(QString::fromLatin1(fnInputEnabledKey)) != true)
            return;
        // A running listener is rebuilt, so that a change of permission takes effect.
        stopListening();
        startListening();
        return;
    }
    stopListening();
    setInputStatus(localized("ptt.input_monitoring_required"));
    setStatus(localized("ptt.status_input_monitoring_required"));
}

void PTTController::enableFnInput()
{
    enableFnInputTask(this);
}

QCoro::Task<> PTTController::enableFnInputTask(QPointer<PTTController> self)
{
    self->m_platform.defaults->setBool(QString::fromLatin1(fnInputEnabledKey), true);
    PushToTalkKeySource* keys = self->m_platform.keySource;
    bool hasAccess = keys && keys->hasAccess();
    if (!hasAccess && keys) {
        QCoro::Task<bool> asking = keys->requestAccess();
        hasAccess = co_await asking;
        if (!self)
            co_return;
    }
    self->setInputMonitoringPermission(hasAccess);
    if (!hasAccess) {
        const QString reason = keys ? keys->reason() : QString();
        self->stopListening();
        self->setInputStatus(localized("ptt.input_monitoring_required"));
        self->openInputMonitoringSettings();
        // The help is open; the status still says why, such as a declined binding.
        if (!reason.isEmpty())
            self->setStatus(localized("ptt.status_fn_unavailable").arg(reason));
        co_return;
    }
    AccessibilityPermission* accessibility = self->m_platform.accessibility;
    self->setAccessibilityPermission(accessibility && accessibility->requestTrust());
    if (!self->m_isListeningForFn) {
        self->startListening();
        co_return;
    }
    const bool trusted = self->m_hasAccessibilityPermission;
    self->setInputStatus(localized(trusted ? "ptt.input_listening" : "ptt.input_accessibility_required"));
    self->setStatus(localized(trusted ? "ptt.status_ready" : "ptt.status_accessibility_required"));
}

void PTTController::refreshMicrophonePermission()
{
    if (m_isCapturing || m_isRecovering || m_isRequestingMicrophone)
        return;
    const bool wasDenied = m_microphoneAccessDenied;
    using State = MicrophonePermission::State;
    const State state = m_platform.microphone->recordPermission();
    setMicrophoneState(state);
    switch (state) {
    case State::granted:
        if (m_capsuleState == PTTCapsuleState::microphoneUnavailable)
            clearCapsule();
        if (!wasDenied)
            break;
        setStatus(localized(m_hasAccessibilityPermission ? "ptt.status_ready" : "ptt.status_accessibility_required"));
        break;
    case State::denied:
        setStatus(localized("ptt.status_microphone_denied"));
        break;
    case State::undetermined:
    case State::unavailable:
        // Only a status that blamed a refusal goes back to ready.
        if (wasDenied)
            setStatus(localized("ptt.status_ready"));
        break;
    }
    refreshStatusItem();
}

void PTTController::requestMicrophoneAccess()
{
    requestMicrophoneAccessTask(this);
}

QCoro::Task<> PTTController::requestMicrophoneAccessTask(QPointer<PTTController> self)
{
    if (self->m_coordinator.isBusy() || self->m_isRequestingMicrophone)
        co_return;
    using State = MicrophonePermission::State;
    switch (self->m_platform.microphone->recordPermission()) {
    case State::undetermined:
    case State::unavailable: {
        self->m_isRequestingMicrophone = true;
        QCoro::Task<bool> asking = self->m_platform.microphone->requestRecordPermission();
        co_await asking;
        if (!self)
            co_return;
        self->m_isRequestingMicrophone = false;
        break;
    }
    case State::denied:
        self->openMicrophoneSettings();
        break;
    case State::granted:
        break;
    }
    self->refreshMicrophonePermission();
    // The server answers, but has nothing to record: the help says what to connect.
    if (self->m_hasMicrophonePermission && !self->hasMicrophoneInput())
        self->openMicrophoneSettings();
}

bool PTTController::openPrivacyPane(PrivacySettings::Pane pane)
{
    return m_platform.privacySettings && m_platform.privacySettings->open(pane);
}

void PTTController::openMicrophoneSettings()
{
    const bool opened = openPrivacyPane(PrivacySettings::Pane::microphone);
    setStatus(localized(opened ? "ptt.status_settings_opened" : "ptt.status_open_settings_failed"));
}

void PTTController::openAccessibilitySettings()
{
    const bool opened = openPrivacyPane(PrivacySettings::Pane::accessibility);
    setStatus(localized(opened ? "ptt.status_settings_opened" : "ptt.status_privacy_settings_failed"));
}

void PTTController::openInputMonitoringSettings()
{
    const bool opened = openPrivacyPane(PrivacySettings::Pane::inputMonitoring);
    setStatus(localized(opened ? "ptt.status_settings_opened" : "ptt.status_privacy_settings_failed"));
}

void PTTController::enableAccessibility()
{
    AccessibilityPermission* accessibility = m_platform.accessibility;
    setAccessibilityPermission(accessibility && accessibility->requestTrust());
    if (!m_hasAccessibilityPermission) {
        openAccessibilitySettings();
        return;
    }
    if (!m_isListeningForFn)
        return;
    setInputStatus(localized("ptt.input_listening"));
    setStatus(localized("ptt.status_ready"));
}

void PTTController::refreshPermissions()
{
    const bool hasKeyAccess = m_platform.keySource && m_platform.keySource->hasAccess();
    const bool isTrusted = m_platform.accessibility && m_platform.accessibility->isTrusted();
    if (hasKeyAccess != m_hasInputMonitoringPermission || isTrusted != m_hasAccessibilityPermission)
        refreshFnInput();
    refreshMicrophonePermission();
}

QString PTTController::keyName(const UserDefaults& defaults)
{
    const QString stored = defaults.stringValue(QString::fromLatin1(keyNameKey)).value_or(QString());
    return stored.isEmpty() ? QString::fromLatin1(defaultKeyName) : stored;
}

void PTTController::choosePushToTalkKey(const QString& keyName)
{
    if (keyName.isEmpty())
        return;
    cancelKeyRecording();
    m_platform.defaults->setString(QString::fromLatin1(keyNameKey), keyName);
    if (m_platform.keySource)
        m_platform.keySource->setKey(keyName.toLatin1());
    emit pushToTalkKeyChanged();
    // A running listener changes over now; one never turned on stays off.
    refreshFnInput();
}

void PTTController::recordPushToTalkKey()
{
    PushToTalkKeySource* keys = m_platform.keySource;
    if (m_isRecordingKey)
        return;
    if (!keys || !keys->startRecordingKey()) {
        setStatus(localized("ptt.status_key_not_recordable"));
        return;
    }
    setRecordingKey(true);
}

void PTTController::cancelKeyRecording()
{
    if (!m_isRecordingKey)
        return;
    m_platform.keySource->stopRecordingKey();
    setRecordingKey(false);
}

void PTTController::applyRecordedKey(const QByteArray& keyName)
{
    if (!m_isRecordingKey)
        return;
    setRecordingKey(false);
    if (keyName != "Escape")
        choosePushToTalkKey(QString::fromLatin1(keyName));
}

bool PTTController::needsInputMonitoringPermission() const
{
    return !m_hasInputMonitoringPermission && m_inputStatus == localized("ptt.input_monitoring_required");
}

bool PTTController::needsAccessibilityPermission() const
{
    return m_isListeningForFn && !m_hasAccessibilityPermission;
}

} // namespace quillvane

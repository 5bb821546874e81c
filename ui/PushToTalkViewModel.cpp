#include "ui/PushToTalkViewModel.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "ui/RecognitionSettingsViewModel.h"

#include <QHash>

namespace quillvane {

PushToTalkViewModel::Section PushToTalkViewModel::sectionFor(const PushToTalkFacts& facts)
{
    if (facts.isFinalizing)
        return Section::Finalizing;
    if (facts.isCapturing)
        return Section::Capturing;
    if (facts.heardNoSpeech && facts.canRetryRecognition)
        return Section::NoSpeechRetry;
    if (facts.hasFinalText || facts.canRetryRecognition || facts.hasCaptureFailure)
        return Section::Result;
    return Section::Idle;
}

PushToTalkViewModel::HomePart PushToTalkViewModel::homePartFor(const PushToTalkFacts& facts)
{
    if (facts.wasSaved)
        return HomePart::SavedResult;
    const bool retryable = !facts.isCapturing && facts.hasRetryAudio && !facts.hasRecoveryText;
    // With no panel beside the pointer, a dictation in progress shows here.
    if (facts.isCapturing || facts.isFinalizing || facts.hasRecoveryText || retryable || facts.hasCaptureFailure)
        return HomePart::PushToTalk;
    return HomePart::Home;
}

QString keyCapLabel(const QString& keysym)
{
    static const QHash<QString, QString> names {
        {QStringLiteral("Control_R"), QStringLiteral("Right Ctrl")},
        {QStringLiteral("Control_L"), QStringLiteral("Left Ctrl")},
        {QStringLiteral("Alt_R"), QStringLiteral("Right Alt")},
        {QStringLiteral("Alt_L"), QStringLiteral("Left Alt")},
        {QStringLiteral("ISO_Level3_Shift"), QStringLiteral("AltGr")},
        {QStringLiteral("Super_R"), QStringLiteral("Right Super")},
        {QStringLiteral("Super_L"), QStringLiteral("Left Super")},
        {QStringLiteral("Shift_R"), QStringLiteral("Right Shift")},
        {QStringLiteral("Shift_L"), QStringLiteral("Left Shift")},
        {QStringLiteral("Menu"), QStringLiteral("Menu")},
        {QStringLiteral("XF86Fn"), QStringLiteral("Fn")},
    };
    return names.value(keysym, keysym);
}

PushToTalkViewModel::PushToTalkViewModel(PTTController& controller, TranscriptionModel& model,
                                         CaptureActivityCoordinator& coordinator, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_model(model)
    , m_coordinator(coordinator)
{
    // The choices read queries with no signal of their own; any change of what they
    // read passes through one of these.
    for (auto signal : {&PTTController::statusChanged, &PTTController::inputStatusChanged,
                        &PTTController::recoveryStatusChanged, &PTTController::finalTextChanged,
                        &PTTController::finalLanguageChanged,
                        &PTTController::isCapturingChanged, &PTTController::isFinalizingChanged,
                        &PTTController::isRecoveringChanged, &PTTController::isListeningForFnChanged,
                        &PTTController::hasAccessibilityPermissionChanged, &PTTController::wasInsertedChanged,
                        &PTTController::wasSavedChanged, &PTTController::hasCopiedRecoveryChanged,
                        &PTTController::hasCaptureFailureChanged, &PTTController::capsuleStateChanged,
                        &PTTController::hasMicrophonePermissionChanged, &PTTController::microphoneAccessDeniedChanged,
                        &PTTController::microphoneStatusChanged, &PTTController::hasMicrophoneInputChanged,
                        &PTTController::pushToTalkKeyChanged, &PTTController::availableActionsChanged})
        connect(&controller, signal, this, &PushToTalkViewModel::changed);
    connect(&model, &TranscriptionModel::statusChanged, this, &PushToTalkViewModel::changed);
    connect(&model, &TranscriptionModel::isLoadingChanged, this, &PushToTalkViewModel::changed);
    connect(&model, &TranscriptionModel::engineChanged, this, &PushToTalkViewModel::changed);
    connect(&coordinator, &CaptureActivityCoordinator::ownerChanged, this, &PushToTalkViewModel::changed);
    connect(&coordinator, &CaptureActivityCoordinator::isBusyChanged, this, &PushToTalkViewModel::changed);
}

PushToTalkFacts PushToTalkViewModel::facts() const
{
    PushToTalkFacts facts;
    facts.isCapturing = m_controller.isCapturing();
    facts.isFinalizing = m_controller.isFinalizing();
    facts.capsuleState = m_controller.capsuleState();
    facts.canRetryRecognition = m_controller.canRetryRecognition();
    facts.hasRecoveryText = m_controller.hasRecoveryText();
    facts.hasRetryAudio = !m_controller.recordedAudioForRetry().empty();
    facts.hasFinalText = !m_controller.finalText().isEmpty();
    facts.hasCaptureFailure = m_controller.hasCaptureFailure();
    facts.wasSaved = m_controller.wasSaved();
    facts.heardNoSpeech = m_controller.keptAudioHeardNoSpeech();
    return facts;
}

QString PushToTalkViewModel::displayedStatus() const
{
    const QString status = m_controller.status();
    if (!m_controller.isModelReady() && status == localized("ptt.status_loading_model"))
        return m_model.status();
    return status;
}

bool PushToTalkViewModel::canStartNewCapture() const
{
    return m_controller.canStartNewCapture();
}

bool PushToTalkViewModel::canRetryRecognition() const
{
    return m_controller.canRetryRecognition();
}

bool PushToTalkViewModel::hasRecoveryText() const
{
    return m_controller.hasRecoveryText();
}

bool PushToTalkViewModel::showsModelStatus() const
{
    return !m_controller.isModelReady();
}

bool PushToTalkViewModel::showsCaptureBusyNote() const
{
    return m_coordinator.owner() == CaptureActivityCoordinator::Owner::longForm;
}

bool PushToTalkViewModel::showsPrivacyNote() const
{
    return section() != Section::NoSpeechRetry;
}

bool PushToTalkViewModel::showsEnableKey() const
{
    return !m_controller.isListeningForFn();
}

bool PushToTalkViewModel::showsAccessibilityButton() const
{
    return m_controller.isListeningForFn() && !m_controller.hasAccessibilityPermission();
}

QString PushToTalkViewModel::keyCapText() const
{
    return keyCapLabel(m_controller.pushToTalkKey());
}

bool PushToTalkViewModel::isKeyReady() const
{
    return m_controller.isListeningForFn() && !m_controller.pressRefusal();
}

QString PushToTalkViewModel::keyStatusText() const
{
    const std::optional<PTTCapsuleState> refusal = m_controller.pressRefusal();
    if (!m_controller.isListeningForFn() || !refusal)
        return m_controller.inputStatus();
    return localized("ptt.input_listening_refused").arg(localized(refusalStatusKey(*refusal)));
}

bool PushToTalkViewModel::isMicrophoneReady() const
{
    return m_controller.hasMicrophonePermission() && m_controller.hasMicrophoneInput();
}

QString PushToTalkViewModel::microphoneStatusText() const
{
    if (isMicrophoneReady())
        return localized("home.microphone_ready");
    return localized(m_controller.hasMicrophonePermission() ? "home.microphone_none"
                                                            : "home.microphone_permission_on_start");
}

QString PushToTalkViewModel::modelChipText() const
{
    if (m_controller.isModelReady())
        return localized("home.speech_ready");
    if (m_model.isLoading())
        return localized("home.speech_loading");
    return localized(m_model.hasUnusableModel() ? "home.speech_unusable" : "home.speech_missing");
}

QString PushToTalkViewModel::finalLanguageText() const
{
    const QString code = m_controller.finalLanguage();
    return code.isEmpty() ? QString()
                          : localized("ptt.final_language").arg(RecognitionSettingsViewModel::languageName(code));
}

} // namespace quillvane

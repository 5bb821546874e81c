#include "ui/StatusMenu.h"

#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"

namespace quillvane {

namespace {

using Entry = StatusMenuEntry;
using Action = StatusMenuAction;

Entry label(const char* key)
{
    return {Entry::Kind::label, key, Action::none, false};
}

Entry separator()
{
    return {};
}

Entry action(const char* key, Action action)
{
    return {Entry::Kind::action, key, action, false};
}

// The items that fit the dictation's state, after the title. The last dictation's
// items name it: the menu is read away from the window that shows it.
void appendStateItems(std::vector<Entry>& menu, const StatusMenuFacts& facts)
{
    using State = PTTCapsuleState;
    if (!facts.capsuleState) {
        if (facts.wasInserted && !facts.wasSaved)
            menu.push_back(action("ptt.menu_save_last_dictation", Action::saveToHistory));
        if (facts.wasInserted || facts.wasSaved)
            menu.push_back(action("ptt.menu_done_last_dictation", Action::done));
        else
            menu.push_back(action("ptt.menu_settings", Action::openSettings));
        return;
    }
    switch (*facts.capsuleState) {
    case State::recording:
        menu.push_back({Entry::Kind::action, "ptt.cancel", Action::cancel, true});
        return;
    case State::savedToHistory:
        menu.push_back(action("ptt.menu_done_last_dictation", Action::done));
        return;
    case State::finalizing:
    case State::noAudio:
        return;
    case State::noSpeech:
    case State::recognitionFailure:
    case State::insertionFailure:
    case State::captureFailure:
    case State::microphoneUnavailable:
    case State::noMicrophone:
    case State::modelLoading:
    case State::modelUnavailable:
    case State::captureBusy:
    case State::recoveryPending:
        const bool settingsHelp = *facts.capsuleState == State::microphoneUnavailable
                                  || *facts.capsuleState == State::noMicrophone
                                  || (facts.isListeningForKey && !facts.hasAccessibilityPermission)
                                  || facts.needsInputMonitoring;
        if (settingsHelp)
            menu.push_back(action("ptt.menu_settings", Action::openSettings));
        return;
    }
}

// The ways into the window; a recording starts only while no dictation is under way.
void appendWindowItems(std::vector<Entry>& menu, const StatusMenuFacts& facts)
{
    menu.push_back(action("ptt.menu_show_quillvane", Action::openWindow));
    const bool dictating =
        facts.capsuleState == PTTCapsuleState::recording || facts.capsuleState == PTTCapsuleState::finalizing;
    if (facts.canStartRecording && !dictating)
        menu.push_back(action("ptt.menu_new_recording", Action::newRecording));
}

} // namespace

StatusMenuFacts StatusMenuFacts::read(const PTTController& controller, const TranscriptionModel& model)
{
    StatusMenuFacts facts;
    facts.capsuleState = controller.capsuleState();
    facts.isListeningForKey = controller.isListeningForFn();
    facts.needsInputMonitoring = controller.needsInputMonitoringPermission();
    facts.hasInputMonitoringPermission = controller.hasInputMonitoringPermission();
    facts.hasEngine = controller.isModelReady();
    facts.isModelLoading = model.isLoading();
    facts.microphone = controller.hasMicrophonePermission() ? Microphone::granted
                       : controller.microphoneAccessDenied() ? Microphone::denied
                                                             : Microphone::notRequested;
    facts.hasAccessibilityPermission = controller.hasAccessibilityPermission();
    facts.wasInserted = controller.wasInserted();
    facts.wasSaved = controller.wasSaved();
    return facts;
}

const char* menuStatusTitleKey(const StatusMenuFacts& facts)
{
    using Microphone = StatusMenuFacts::Microphone;
    if (!facts.isListeningForKey)
        return facts.needsInputMonitoring ? "ptt.menu_input_monitoring_required" : "ptt.menu_fn_off";
    if (!facts.hasInputMonitoringPermission)
        return "ptt.menu_input_monitoring_required";
    if (!facts.hasEngine)
        return facts.isModelLoading ? "ptt.menu_model_loading" : "ptt.menu_model_unavailable";
    switch (facts.microphone) {
    case Microphone::granted:
        return facts.hasAccessibilityPermission ? "ptt.menu_fn_ready" : "ptt.menu_accessibility_required";
    case Microphone::denied:
        return "ptt.menu_microphone_required";
    case Microphone::notRequested:
        return "ptt.menu_microphone_not_requested";
    }
    return "ptt.menu_fn_off";
}

const char* statusTitleKey(const StatusMenuFacts& facts)
{
    if (!facts.capsuleState)
        return menuStatusTitleKey(facts);
    if (*facts.capsuleState == PTTCapsuleState::savedToHistory)
        return "ptt.menu_saved";
    return capsuleTitleKey(*facts.capsuleState);
}

std::vector<StatusMenuEntry> buildStatusMenu(const StatusMenuFacts& facts)
{
    std::vector<Entry> menu {label("ptt.menu_running"), label(statusTitleKey(facts)), separator()};
    appendStateItems(menu, facts);
    if (menu.back().kind != Entry::Kind::separator)
        menu.push_back(separator());
    appendWindowItems(menu, facts);
    menu.push_back(separator());
    menu.push_back(action("ptt.menu_quit", Action::quit));
    return menu;
}

} // namespace quillvane

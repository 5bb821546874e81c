#pragma once

#include "dictation/PTTCapsuleState.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quillvane {

class PTTController;
class TranscriptionModel;

// What the tray's title and menu depend on, read from the push-to-talk controller and
// the model so that the rules below can be checked without either.
struct StatusMenuFacts {
    enum class Microphone { granted, denied, notRequested };

    std::optional<PTTCapsuleState> capsuleState;
    bool isListeningForKey = false;
    bool needsInputMonitoring = false;
    bool hasInputMonitoringPermission = false;
    bool hasEngine = false;
    bool isModelLoading = false;
    Microphone microphone = Microphone::notRequested;
    bool hasAccessibilityPermission = false;
    bool wasInserted = false;
    bool wasSaved = false;
    // The application records long form, which the menu can start.
    bool canStartRecording = false;

    static StatusMenuFacts read(const PTTController& controller, const TranscriptionModel& model);
};

enum class StatusMenuAction { none, cancel, done, saveToHistory, openWindow, newRecording, openSettings, quit };

struct StatusMenuEntry {
    enum class Kind { label, separator, action };

    Kind kind = Kind::separator;
    // A localisation key; none for separators.
    const char* titleKey = nullptr;
    StatusMenuAction action = StatusMenuAction::none;
    bool escapeShortcut = false;

    // Keys compare by their text: equal literals need not share an address.
    bool operator==(const StatusMenuEntry& other) const
    {
        return kind == other.kind && std::string_view(titleKey ? titleKey : "") ==
                   std::string_view(other.titleKey ? other.titleKey : "") &&
               action == other.action && escapeShortcut == other.escapeShortcut;
    }
};

// The key of the tray's title while no capsule state is shown.
const char* menuStatusTitleKey(const StatusMenuFacts& facts);
// The key of the tray's title, tooltip and accessible value.
const char* statusTitleKey(const StatusMenuFacts& facts);
// A fresh menu for the facts, top to bottom.
std::vector<StatusMenuEntry> buildStatusMenu(const StatusMenuFacts& facts);

} // namespace quillvane

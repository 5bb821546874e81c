#pragma once

namespace quillvane {

// Whether other applications' text fields can be read and written: the accessibility
// bus is reachable and switched on.
class AccessibilityPermission {
public:
    virtual ~AccessibilityPermission() = default;
    virtual bool isTrusted() const = 0;
    // Switches accessibility on where the session allows it; true when trusted afterwards.
    virtual bool requestTrust() = 0;
};

// The places where the user grants what push-to-talk needs: the desktop's settings
// where they are known, else the application's own permissions help.
class PrivacySettings {
public:
    enum class Pane { microphone, accessibility, inputMonitoring };

    virtual ~PrivacySettings() = default;
    // False when nothing could be opened.
    virtual bool open(Pane pane) = 0;
};

} // namespace quillvane

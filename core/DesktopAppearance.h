#pragma once

#include <functional>

namespace quillvane {

// How the desktop asks applications to look.
struct AppearancePreference {
    bool prefersDark = false;
    bool highContrast = false;

    bool operator==(const AppearancePreference&) const = default;
};

// The desktop's appearance settings, followed while the application runs.
class DesktopAppearance {
public:
    virtual ~DesktopAppearance() = default;

    virtual AppearancePreference preference() const = 0;
    // Called on the main thread after each change of the preference.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace quillvane

#pragma once

#include <optional>
#include <string>

namespace quillvane {

// A switch of the desktop's own, a boolean GSettings key. Desktops without the schema
// have no such switch.
class DesktopSwitch {
public:
    // GNOME's org.gnome.desktop.interface toolkit-accessibility. Browsers read it when
    // they start and only then put their pages on the accessibility bus, so a browser
    // already running needs a restart.
    explicit DesktopSwitch(std::string schema = "org.gnome.desktop.interface",
                           std::string key = "toolkit-accessibility");

    // The desktop's animations switch (org.gnome.desktop.interface enable-animations).
    static DesktopSwitch animations();

    // None where the schema or its key is not installed.
    std::optional<bool> value() const;
    // Turns the switch on and waits until the settings store has it; false where there
    // is no such switch or the store refused the write.
    bool switchOn();

private:
    std::string m_schema;
    std::string m_key;
};

} // namespace quillvane

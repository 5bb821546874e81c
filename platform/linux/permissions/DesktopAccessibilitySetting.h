#pragma once

#include <optional>
#include <string>

namespace quillvane {

// The desktop's own accessibility switch, a GSettings key: GNOME's
// org.gnome.desktop.interface toolkit-accessibility by default. Browsers read it when
// they start and only then put their pages on the accessibility bus, so a browser
// already running needs a restart. Desktops without the schema have no such switch.
class DesktopAccessibilitySetting {
public:
    explicit DesktopAccessibilitySetting(std::string schema = "org.gnome.desktop.interface",
                                         std::string key = "toolkit-accessibility");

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

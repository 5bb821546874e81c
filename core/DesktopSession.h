#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quillvane {

// The desktops whose ways of binding a key, placing a window and typing differ.
enum class Desktop { other, gnome, kde, sway, hyprland, river, labwc };

// The graphical session this process runs in, as its login environment tells: it
// decides which ways of watching the key, showing the capsule and typing are tried, so
// that nothing only X11 offers is tried on Wayland.
struct DesktopSession {
    bool isWayland = false;
    Desktop desktop = Desktop::other;

    static DesktopSession current();
    static DesktopSession fromEnvironment(const QProcessEnvironment& environment);
};

} // namespace quillvane

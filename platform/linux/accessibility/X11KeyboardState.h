#pragma once

#include <optional>

namespace quillvane {

// Whether a modifier key (Shift, Control, Alt, Super, AltGr) is held or latched right
// now on the X server of $DISPLAY; locks such as Caps Lock do not count. Absent when
// there is no X server to ask.
std::optional<bool> x11ModifiersHeld();

} // namespace quillvane

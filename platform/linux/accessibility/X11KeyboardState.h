#pragma once

#include <QtGlobal>

#include <optional>

namespace quillvane {

// Whether a modifier key (Shift, Control, Alt, Super, AltGr) is held or latched right
// now on the X server of $DISPLAY; locks such as Caps Lock do not count. Absent when
// there is no X server to ask.
std::optional<bool> x11ModifiersHeld();

// The process whose window has the X keyboard focus, where keys go, as that window's
// _NET_WM_PID tells. Absent without an X server or when no window of a known
// process has the focus.
std::optional<qint32> x11KeyboardFocusProcess();

} // namespace quillvane

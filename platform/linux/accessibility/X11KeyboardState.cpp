#include "platform/linux/accessibility/X11KeyboardState.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace quillvane {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

std::optional<bool> x11ModifiersHeld()
{
    // One connection for the life of the process, opened on first use.
    static const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return (state.base_mods | state.latched_mods) != 0;
}

} // namespace quillvane

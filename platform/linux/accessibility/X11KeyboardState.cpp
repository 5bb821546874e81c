#include "platform/linux/accessibility/X11KeyboardState.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace quillvane {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// One connection for the life of the process, opened on first use.
Display* display()
{
    static const std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(nullptr));
    return connection.get();
}

std::optional<qint32> windowProcess(Display* connection, Window window)
{
    static const Atom pidAtom = XInternAtom(connection, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                          &count, &remaining, &data);
    std::optional<qint32> process;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1)
        process = qint32(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return process;
}

} // namespace

std::optional<qint32> x11KeyboardFocusProcess()
{
    Display* connection = display();
    if (!connection)
        return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(connection, &focus, &revert);
    // The focus may sit on a child of the application's top-level window.
    for (Window window = focus; window != None && window != PointerRoot;) {
        if (const auto process = windowProcess(connection, window))
            return process;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(connection, window, &root, &parent, &children, &childCount))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

std::optional<bool> x11ModifiersHeld()
{
    Display* connection = display();
    if (!connection)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(connection, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return (state.base_mods | state.latched_mods) != 0;
}

} // namespace quillvane

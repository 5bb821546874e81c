#include "tests/e2e/X11Tray.h"
#include "tests/e2e/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace {

// Windows come and go while the tree is walked; a request about one that has just gone
// is not the test's failure.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Every window below `window`, each with the root's child it sits in.
void walk(Display* display, Window window, Window topLevel, const std::function<void(Window, Window)>& visit)
{
    visit(window, topLevel);
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        walk(display, children[i], window == root ? children[i] : topLevel, visit);
    if (children)
        XFree(children);
}

} // namespace

X11Tray::X11Tray()
    : m_display(XOpenDisplay(nullptr))
{
    XSetErrorHandler(ignoreXErrors);
}

X11Tray::~X11Tray()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11Tray::hasHost() const
{
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, selection.c_str(), False)) != None;
}

std::vector<unsigned long> X11Tray::windowsDockedIn(qint64 hostPid, qint64 pid) const
{
    std::vector<unsigned long> found;
    const Window root = DefaultRootWindow(m_display);
    walk(m_display, root, root, [&](Window window, Window topLevel) {
        if (window != topLevel && window != root && windowProcess(m_display, window) == pid
            && windowProcess(m_display, topLevel) == hostPid && isViewable(m_display, window))
            found.push_back(window);
    });
    return found;
}

std::vector<unsigned long> X11Tray::topLevelWindowsOf(qint64 pid) const
{
    std::vector<unsigned long> found;
    const Window root = DefaultRootWindow(m_display);
    walk(m_display, root, root, [&](Window window, Window topLevel) {
        if (window == topLevel && window != root && windowProcess(m_display, window) == pid && isViewable(m_display, window))
            found.push_back(window);
    });
    return found;
}

std::optional<std::pair<int, int>> X11Tray::screenPosition(unsigned long window) const
{
    int x = 0;
    int y = 0;
    Window child;
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::pair(x, y);
}

void X11Tray::raiseTopLevelOf(unsigned long window) const
{
    const Window root = DefaultRootWindow(m_display);
    walk(m_display, root, root, [&](Window candidate, Window topLevel) {
        if (candidate == window && topLevel != root)
            XRaiseWindow(m_display, topLevel);
    });
    XSync(m_display, False);
}

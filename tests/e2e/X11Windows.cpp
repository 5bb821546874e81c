#include "tests/e2e/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>

namespace {

// Windows come and go while the tree is walked; a request about a window that has
// just gone is not a failure of the test.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

QString titleOf(Display* display, Window window)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return {};
    const QString title = QString::fromUtf8(reinterpret_cast<const char*>(property.value),
                                            static_cast<int>(property.nitems));
    XFree(property.value);
    return title;
}

void collect(Display* display, Window window, const std::function<bool(Window)>& wanted,
             std::vector<unsigned long>& found)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable && wanted(window))
        found.push_back(window);
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        collect(display, children[i], wanted, found);
    if (children)
        XFree(children);
}

} // namespace

std::optional<qint64> windowProcess(Display* display, unsigned long window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* value = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &value) != Success
        || !value)
        return std::nullopt;
    std::optional<qint64> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(value));
    XFree(value);
    return pid;
}


X11Windows::X11Windows()
    : m_display(XOpenDisplay(nullptr))
{
    XSetErrorHandler(ignoreXErrors);
}

X11Windows::~X11Windows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::vector<unsigned long> X11Windows::viewableWindowsTitled(const QString& title) const
{
    std::vector<unsigned long> found;
    collect(m_display, DefaultRootWindow(m_display),
            [&](Window window) { return titleOf(m_display, window) == title; }, found);
    return found;
}

std::vector<unsigned long> X11Windows::viewableWindowsOfProcess(qint64 pid) const
{
    std::vector<unsigned long> found;
    collect(m_display, DefaultRootWindow(m_display),
            [&](Window window) { return windowProcess(m_display, window) == pid; }, found);
    return found;
}

QString X11Windows::windowClass(unsigned long window) const
{
    XClassHint hint = {};
    if (!XGetClassHint(m_display, window, &hint))
        return {};
    const QString windowClass = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return windowClass;
}

void X11Windows::requestClose(unsigned long window) const
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

bool X11Windows::focusIsInProcess(qint64 pid) const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // The focus may be on a child of the toplevel that carries the process id.
    const Window rootWindow = DefaultRootWindow(m_display);
    for (Window window = focus; window != None && window != PointerRoot && window != rootWindow;) {
        if (windowProcess(m_display, window) == pid)
            return true;
        Window root;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        window = parent;
    }
    return false;
}

QRect X11Windows::rootGeometry(unsigned long window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

std::optional<unsigned long> X11Windows::transientFor(unsigned long window) const
{
    Window owner = None;
    if (!XGetTransientForHint(m_display, window, &owner) || owner == None)
        return std::nullopt;
    return owner;
}

std::optional<QSize> X11Windows::minimumSize(unsigned long window) const
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return std::nullopt;
    return QSize(hints.min_width, hints.min_height);
}

bool X11Windows::hasWindowManager() const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* value = nullptr;
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &value)
            != Success
        || !value)
        return false;
    const Window announced = count == 1 ? *reinterpret_cast<Window*>(value) : None;
    XFree(value);
    // A window manager that has gone leaves the property behind, naming a window that
    // is gone too.
    XWindowAttributes attributes;
    return announced != None && XGetWindowAttributes(m_display, announced, &attributes);
}

QSize X11Windows::rootSize() const
{
    const int screen = DefaultScreen(m_display);
    return QSize(DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
}

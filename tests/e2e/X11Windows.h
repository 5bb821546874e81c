#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The process that made an X window, as the window says (_NET_WM_PID); none when it
// does not say.
std::optional<qint64> windowProcess(struct _XDisplay* display, unsigned long window);

// Looks at the X server the way a person or a desktop shell would see it: which windows
// of a title or a process are shown, the class a shell matches to a launcher entry, and
// closing a window the way a window manager's close button does.
class X11Windows {
public:
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool isConnected() const { return m_display != nullptr; }
    std::vector<unsigned long> viewableWindowsTitled(const QString& title) const;
    // By the process id the window states (_NET_WM_PID).
    std::vector<unsigned long> viewableWindowsOfProcess(qint64 pid) const;
    // The class part of WM_CLASS; empty when the window has none.
    QString windowClass(unsigned long window) const;
    void requestClose(unsigned long window) const;
    // Whether the X server's keyboard focus is on a window of that process or inside one.
    bool focusIsInProcess(qint64 pid) const;
    // Where the window is on the root window, in the X server's pixels.
    QRect rootGeometry(unsigned long window) const;
    // The root window's size: the whole screen, in the X server's pixels.
    QSize rootSize() const;
    // The window it is a dialog of (WM_TRANSIENT_FOR); none when it belongs to no other.
    std::optional<unsigned long> transientFor(unsigned long window) const;
    // The smallest size the window asks a window manager to allow (WM_NORMAL_HINTS).
    std::optional<QSize> minimumSize(unsigned long window) const;
    // Whether a window manager has announced itself on the root window.
    bool hasWindowManager() const;

private:
    struct _XDisplay* m_display;
};

#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// Looks at the X server's system tray the way the XEmbed tray protocol arranges it: the
// host owns the screen's tray selection, and an icon it has docked becomes a window
// inside the host's own window.
class X11Tray {
public:
    X11Tray();
    ~X11Tray();
    X11Tray(const X11Tray&) = delete;
    X11Tray& operator=(const X11Tray&) = delete;

    bool isConnected() const { return m_display != nullptr; }
    // Whether a tray host owns the default screen's tray selection.
    bool hasHost() const;
    // The process's viewable windows that sit inside another process's top-level
    // window, the host that took them in: the docked icons.
    std::vector<unsigned long> windowsDockedIn(qint64 hostPid, qint64 pid) const;
    // The process's viewable windows straight on the root, as there is no window
    // manager to frame them: its own windows, not its docked icons.
    std::vector<unsigned long> topLevelWindowsOf(qint64 pid) const;
    // Raises the top-level window the window sits in above the others, as a window
    // manager keeps a panel above the windows it shares the screen with.
    void raiseTopLevelOf(unsigned long window) const;
    // The window's origin on the screen.
    std::optional<std::pair<int, int>> screenPosition(unsigned long window) const;

private:
    struct _XDisplay* m_display;
};

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Looks at the X server the way a person would see it: which top-level windows of
// a title are shown, and closing one the way a window manager's close button does.
class X11Windows {
public:
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool isConnected() const { return m_display != nullptr; }
    std::vector<unsigned long> viewableWindowsTitled(const QString& title) const;
    void requestClose(unsigned long window) const;

private:
    struct _XDisplay* m_display;
};

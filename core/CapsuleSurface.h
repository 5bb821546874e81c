#pragma once

class QImage;

namespace quillvane {

// A surface above every window that never takes the keyboard focus or the pointer, where
// the session's compositor offers one (Wayland's layer shell): a window of our own cannot
// promise that on Wayland, so the capsule's picture is shown here instead.
class CapsuleSurface {
public:
    virtual ~CapsuleSurface() = default;

    // Shows image at the bottom centre of the output with the focused window, its lower
    // edge bottomMargin pixels above the output's; false when it cannot be shown.
    virtual bool present(const QImage& image, int bottomMargin) = 0;
    virtual void withdraw() = 0;
};

} // namespace quillvane

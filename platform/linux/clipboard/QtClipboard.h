#pragma once

#include "dictation/Clipboard.h"

namespace quillvane {

// The clipboard of the session through QClipboard (X11 or Wayland, as Qt runs).
// Needs a QGuiApplication.
class QtClipboard final : public Clipboard {
public:
    bool copy(const QString& text) override;
};

} // namespace quillvane

#pragma once

#include "dictation/Clipboard.h"

#include <memory>

namespace quillvane {

// The session's clipboard: on Wayland through the compositor's data control protocol
// where it offers it (no focused window needed), else through QClipboard.
std::unique_ptr<Clipboard> makeSessionClipboard();

} // namespace quillvane

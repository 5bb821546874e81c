#pragma once

#include <QString>

#include <optional>

namespace quillvane::testing {

// The session's clipboard as another X client sees it, through xclip. The calls run
// the event loop while they wait, so this process can answer for a clipboard it owns.
std::optional<QString> clipboardAsOthersSeeIt();
// Hands the clipboard to an xclip process that keeps serving text until another
// client takes it.
bool giveClipboardToAnotherClient(const QString& text);

} // namespace quillvane::testing

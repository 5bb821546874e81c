#pragma once

#include <QString>

namespace quillvane {

// The desktop clipboard, written only when the user asks for a copy.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Puts text on the clipboard. True only when this process then owns the clipboard
    // and it reads back as exactly this text. Never clears the clipboard first, so a
    // failed copy leaves the user's clipboard as it was.
    [[nodiscard]] virtual bool copy(const QString& text) = 0;
};

} // namespace quillvane

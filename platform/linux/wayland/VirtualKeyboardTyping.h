#pragma once

#include "dictation/FocusTyping.h"

#include <chrono>

namespace quillvane {

// Types text with a virtual keyboard of our own (zwp_virtual_keyboard_v1, wlroots
// compositors), added to the seat while it types and removed after: keymaps of our own
// carry the text's characters (TypingKeymap), so any script types without the
// user's layout knowing it.
class VirtualKeyboardTyping final : public FocusTyping {
public:
    // How long the focused application gets to take up a new keymap before its keys:
    // Firefox dropped the first keys that came right after one.
    static constexpr std::chrono::milliseconds keymapSettling{50};

    // display: as WaylandConnection::open takes it; empty for the session's.
    explicit VirtualKeyboardTyping(QString display = {},
                                   std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(2000));

    QCoro::Task<Result<void, FocusTypingRefusal>> type(QString text) override;

private:
    QString m_display;
    std::chrono::milliseconds m_answerTimeout;
};

} // namespace quillvane

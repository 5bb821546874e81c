#pragma once

#include "dictation/FocusTyping.h"

#include <chrono>
#include <memory>
#include <optional>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace quillvane {

class WaylandConnection;

// Types text with a virtual keyboard of our own (zwp_virtual_keyboard_v1, wlroots
// compositors): keymaps of our own carry the text's characters (TypingKeymap), so any
// script types without the user's layout knowing it. The keyboard joins the seat when it
// first types and stays until Quillvane ends: when the keyboard that typed last leaves,
// sway leaves the seat without a keymap until another keyboard types, and a Chromium
// started meanwhile crashes. The user's next key gives the seat their own keymap back.
class VirtualKeyboardTyping final : public FocusTyping {
public:
    // How long the focused application gets to take up a new keymap before its keys:
    // Firefox dropped the first keys that came right after one.
    static constexpr std::chrono::milliseconds keymapSettling{50};

    // display: as WaylandConnection::open takes it; empty for the session's.
    explicit VirtualKeyboardTyping(QString display = {},
                                   std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(2000));

    ~VirtualKeyboardTyping() override;

    // Typing an empty text only puts the keyboard on the seat.
    QCoro::Task<Result<void, FocusTypingRefusal>> type(QString text) override;

private:
    // The keyboard on the seat, added on first use or again after the connection broke.
    QCoro::Task<std::optional<FocusTypingRefusal>> keyboard();
    void release();
    bool sendKeymap(const QByteArray& text);

    QString m_display;
    std::chrono::milliseconds m_answerTimeout;
    std::unique_ptr<WaylandConnection> m_connection;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

} // namespace quillvane

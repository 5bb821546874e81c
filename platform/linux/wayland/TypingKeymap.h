#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace quillvane {

// A keymap that puts characters on keys, for typing them with a virtual keyboard.
// Applications read a key's code as the physical key (Chromium takes a character on
// the Enter key's code for Enter, and drops one on code 0), so characters go only on
// the codes of the letter, digit and punctuation keys, which every layout uses for
// characters; a line break is the Return key on its own code.
struct TypingKeymap {
    // The keymap in XKB's text format, NUL-terminated as the protocol hands it over.
    QByteArray text;
    // The evdev key code of each character of the text typed with it, in order.
    QList<uint32_t> keys;

    // Evdev codes of the keys that carry characters: as many distinct characters as
    // this fit into one keymap.
    static const QList<uint32_t>& characterKeys();
    static constexpr uint32_t returnKey = 28;

    // The keymaps that type text in turn: each holds the characters of one stretch of it.
    static QList<TypingKeymap> forText(const QString& text);
};

} // namespace quillvane

#include "platform/linux/wayland/TypingKeymap.h"

#include <QHash>

#include <xkbcommon/xkbcommon.h>

namespace quillvane {

namespace {

// XKB numbers keys 8 above the kernel's codes.
constexpr uint32_t xkbOffset = 8;

QByteArray keysymName(char32_t character)
{
    if (character == U'\n')
        return "Return";
    char name[64];
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(uint32_t(character));
    if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        return QByteArray();
    return QByteArray(name);
}

// One keymap's worth of characters: the key each takes, in the order they first come.
struct KeyAssignment {
    QHash<char32_t, uint32_t> keyOf;
    QList<std::pair<uint32_t, QByteArray>> symbols;

    // False when the character needs a key and none is left.
    bool assign(char32_t character)
    {
        if (keyOf.contains(character))
            return true;
        const QByteArray name = keysymName(character);
        if (name.isEmpty())
            return true; // nothing can type it; the read-back will tell
        uint32_t key = TypingKeymap::returnKey;
        if (character != U'\n') {
            const qsizetype used = keyOf.size() - (keyOf.contains(U'\n') ? 1 : 0);
            if (used >= TypingKeymap::characterKeys().size())
                return false;
            key = TypingKeymap::characterKeys().at(used);
        }
        keyOf.insert(character, key);
        symbols.append({key, name});
        return true;
    }

    QByteArray keymapText() const
    {
        QByteArray keycodes;
        QByteArray keys;
        for (const auto& [key, name] : symbols) {
            const QByteArray keyName = "<K" + QByteArray::number(key) + '>';
            keycodes += "    " + keyName + " = " + QByteArray::number(key + xkbOffset) + ";\n";
            keys += "    key " + keyName + " { [ " + name + " ] };\n";
        }
        return "xkb_keymap {\n"
               "  xkb_keycodes \"quillvane\" {\n    minimum = 8;\n    maximum = 255;\n"
               + keycodes
               + "  };\n"
                 "  xkb_types \"quillvane\" { include \"complete\" };\n"
                 "  xkb_compatibility \"quillvane\" { include \"complete\" };\n"
                 "  xkb_symbols \"quillvane\" {\n"
               + keys + "  };\n};\n";
    }
};

} // namespace

const QList<uint32_t>& TypingKeymap::characterKeys()
{
    // 1 … =, Q … ], A … `, \, Z … /, and the extra key left of Z on ISO keyboards.
    static const QList<uint32_t> keys = [] {
        QList<uint32_t> codes;
        for (uint32_t code = 2; code <= 13; ++code)
            codes.append(code);
        for (uint32_t code = 16; code <= 27; ++code)
            codes.append(code);
        for (uint32_t code = 30; code <= 41; ++code)
            codes.append(code);
        for (uint32_t code = 43; code <= 53; ++code)
            codes.append(code);
        codes.append(86);
        return codes;
    }();
    return keys;
}

QList<TypingKeymap> TypingKeymap::forText(const QString& text)
{
    QList<TypingKeymap> keymaps;
    KeyAssignment assignment;
    QList<uint32_t> keys;
    auto finish = [&] {
        if (!keys.isEmpty())
            keymaps.append(TypingKeymap{assignment.keymapText() + '\0', keys});
        assignment = KeyAssignment();
        keys.clear();
    };
    for (const char32_t character : QStringView(text).toUcs4()) {
        if (!assignment.assign(character)) {
            finish();
            assignment.assign(character);
        }
        if (const auto key = assignment.keyOf.constFind(character); key != assignment.keyOf.constEnd())
            keys.append(*key);
    }
    finish();
    return keymaps;
}

} // namespace quillvane

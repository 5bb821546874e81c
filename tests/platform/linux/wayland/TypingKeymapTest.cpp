// The keymaps the virtual keyboard types with, and the pieces the input method commits.
#include "platform/linux/wayland/InputMethodTyping.h"
#include "platform/linux/wayland/TypingKeymap.h"

#include <QSet>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

namespace quillvane {
namespace {

using namespace Qt::StringLiterals;

// Evdev codes of keys that applications read as control keys whatever the keymap says:
// Escape, Backspace, Tab, Enter, the modifiers, Space, Caps Lock, F1 … F10 and above.
const QSet<uint32_t> controlKeys{1, 14, 15, 28, 29, 42, 54, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 97, 100};

// What a keymap types, as xkbcommon reads it: the UTF-32 of each key's first symbol.
std::u32string typedBy(const TypingKeymap& keymap)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* parsed = xkb_keymap_new_from_string(context, keymap.text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::u32string typed;
    if (parsed) {
        for (const uint32_t key : keymap.keys) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(parsed, key + 8, 0, 0, &symbols);
            const xkb_keysym_t symbol = count > 0 ? symbols[0] : XKB_KEY_NoSymbol;
            typed += symbol == XKB_KEY_Return ? U'\n' : char32_t(xkb_keysym_to_utf32(symbol));
        }
        xkb_keymap_unref(parsed);
    }
    xkb_context_unref(context);
    return typed;
}

class TypingKeymaps : public ::testing::TestWithParam<QString> {};

TEST_P(TypingKeymaps, TypeTheTextOnCharacterKeysOnly)
{
    const QString text = GetParam();
    std::u32string typed;
    for (const TypingKeymap& keymap : TypingKeymap::forText(text)) {
        typed += typedBy(keymap);
        for (const uint32_t key : keymap.keys) {
            if (key != TypingKeymap::returnKey)
                EXPECT_FALSE(controlKeys.contains(key)) << key;
        }
    }
    EXPECT_EQ(QString::fromStdU32String(typed), text);
}

QString manyDistinctCharacters()
{
    QString text;
    for (char32_t c = U'一'; c < U'一' + 130; ++c)
        text += QString::fromUcs4(&c, 1);
    return text;
}

INSTANTIATE_TEST_SUITE_P(Texts, TypingKeymaps,
                         ::testing::Values(u"Hello, world."_s, u" Café, naïve, über, Straße"_s,
                                           u" 😀 👍🏽 👨\u200d👩\u200d👧"_s, u"שלום עולם مرحبا"_s,
                                           u"first line\nsecond line"_s,
                                           // More distinct characters than one keymap holds.
                                           manyDistinctCharacters()));

TEST(TypingKeymapBatches, OneKeymapHoldsAsManyCharactersAsThereAreCharacterKeys)
{
    EXPECT_EQ(TypingKeymap::forText(u"abcabc"_s).size(), 1);
    EXPECT_EQ(TypingKeymap::forText(manyDistinctCharacters()).size(),
              (130 + TypingKeymap::characterKeys().size() - 1) / TypingKeymap::characterKeys().size());
}

TEST(InputMethodCommits, ComeInPiecesThatFitAMessageAndNeverSplitACharacter)
{
    const QString text = QString(1500, u'é') + u"😀"_s + QString(3000, u'a');
    const QList<QByteArray> pieces = InputMethodTyping::commitPieces(text);

    QByteArray joined;
    for (const QByteArray& piece : pieces) {
        EXPECT_LE(piece.size(), InputMethodTyping::maximumCommitBytes);
        EXPECT_EQ(QString::fromUtf8(piece).toUtf8(), piece) << "a piece ends within a character";
        joined += piece;
    }
    EXPECT_EQ(QString::fromUtf8(joined), text);
    EXPECT_EQ(pieces.size(), 3); // 6004 bytes
}

} // namespace
} // namespace quillvane

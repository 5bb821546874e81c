#pragma once

#include <QStringList>

namespace quillvane::testing {

// Dictated sentences for the insertion tests into other applications' fields, each after
// a space as a second dictation comes: characters toolkits and browsers count differently
// (code points against UTF-16 units), accents, joined emoji, Chinese and Japanese, and
// both writing directions; none of them on a keyboard's layout.
inline const QStringList dictatedTexts{
    QStringLiteral(" Dictated into a web page, at last."),
    QStringLiteral(" Café, naïve, über, Straße, señor"),
    QStringLiteral(" 😀 👍🏽 👨\u200d👩\u200d👧"),
    QStringLiteral(" 中文输入 日本語"),
    QStringLiteral(" שלום עולם"),
    QStringLiteral(" مرحبا بالعالم"),
};

} // namespace quillvane::testing

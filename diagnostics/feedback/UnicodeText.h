#pragma once

#include <QString>

#include <string>

namespace quillvane {

// Limits a person can reason about: a letter with a combining accent is two scalars but
// one character, and neither matches QString::size() outside the basic plane.
qsizetype unicodeScalarCount(const QString& text);
// The text's scalars; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::u32string unicodeScalars(const QString& text);
// The first count user-perceived characters (grapheme clusters); shorter text whole.
QString graphemePrefix(const QString& text, qsizetype count);

} // namespace quillvane

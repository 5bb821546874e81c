#pragma once

#include <QString>

#include <optional>

namespace quillvane::atspi {

// How toolkits put their text on the bus differently. Each rule is one fact seen in
// one toolkit, kept here so that the adapter above reads as if all agreed.

enum class OffsetUnit { utf16, codePoints };

// The unit an application counts its offsets in, told by its character count against
// its text; none when they disagree (keys arriving between the two calls).
std::optional<OffsetUnit> offsetUnitOf(const QString& text, qsizetype count);

// A GTK 4 entry answers '' for the whole text (GetText 0 to -1) while it counts its
// characters: asked again with its count as the end, it answers.
bool mustReadByCount(const QString& wholeText, qsizetype count);

// Firefox (Gecko) sends its text one UTF-16 unit per character: a character outside
// the Basic Multilingual Plane comes as itself followed by U+FEFF in place of its second
// unit, and every offset counts UTF-16 units. This gives the text as the page holds it.
QString withoutGeckoPadding(const QString& text);
bool isGecko(const QString& toolkitName);

// A web page's rich text field (a contenteditable section, in Firefox and Chromium
// alike) keeps a line break while empty, so that the caret has a line to stand on, and
// the first character typed takes its place: with the caret before it, it reads as the
// empty field it is. A line break in a plain text field is the user's own.
bool isEmptyRichTextPlaceholder(const QString& text, qsizetype caret, bool isRichText);

} // namespace quillvane::atspi

#pragma once

#include <QString>
#include <QStringView>

namespace quillvane {

// A dictated text as it joins what the field holds before the caret: with one space in
// front where the character before calls for it, so that a second dictation does not
// glue its first word to the last one. No space at the start of the field or a line,
// after a space, an opening bracket or quote, between Chinese or Japanese characters,
// or before punctuation that belongs to the word before (a full stop, a comma, a
// closing bracket).
QString withSeparatingSpace(QStringView before, const QString& text);

} // namespace quillvane

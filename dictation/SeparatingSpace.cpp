#include "dictation/SeparatingSpace.h"

namespace quillvane {

namespace {

// The code point that ends the text; 0 for none.
char32_t lastCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QChar last = text.back();
    if (last.isLowSurrogate() && text.size() >= 2 && text[text.size() - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[text.size() - 2], last);
    return last.unicode();
}

QStringView withoutLastCodePoint(QStringView text)
{
    return text.chopped(lastCodePoint(text) > 0xFFFF ? 2 : 1);
}

char32_t firstCodePoint(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text.isEmpty() ? 0 : text[0].unicode();
}

bool isIn(char32_t c, std::u32string_view set)
{
    return set.find(c) != std::u32string_view::npos;
}

// Ideographic and full-width punctuation brings its own spacing.
bool isWideForm(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF60);
}

// Scripts written without spaces between words.
bool isWrittenWithoutSpaces(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return isWideForm(c);
    }
}

bool isOpening(char32_t c, QStringView before)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote || isIn(c, U"¿¡"))
        return true;
    // A straight quote opens where a word could start, and closes after one.
    if (!isIn(c, U"\"'`"))
        return false;
    const char32_t previous = lastCodePoint(before);
    return previous == 0 || QChar::isSpace(previous) || isOpening(previous, withoutLastCodePoint(before));
}

bool attachesToTheWordBefore(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote
           || isIn(c, U".,;:!?…%‰。、，．；：！？");
}

} // namespace

QString withSeparatingSpace(QStringView before, const QString& text)
{
    const char32_t last = lastCodePoint(before);
    const char32_t first = firstCodePoint(text);
    if (last == 0 || first == 0 || QChar::isSpace(last) || QChar::isSpace(first))
        return text;
    if (isOpening(last, withoutLastCodePoint(before)) || attachesToTheWordBefore(first) || isWideForm(last))
        return text;
    if (isWrittenWithoutSpaces(last) && isWrittenWithoutSpaces(first))
        return text;
    return QLatin1Char(' ') + text;
}

} // namespace quillvane

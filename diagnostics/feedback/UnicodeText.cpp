#include "diagnostics/feedback/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace quillvane {

qsizetype unicodeScalarCount(const QString& text)
{
    return qsizetype(unicodeScalars(text).size());
}

std::u32string unicodeScalars(const QString& text)
{
    std::u32string scalars;
    scalars.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalars.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else if (unit.isSurrogate()) {
            scalars.push_back(0xFFFD);
        } else {
            scalars.push_back(unit.unicode());
        }
    }
    return scalars;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = boundaries.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace quillvane

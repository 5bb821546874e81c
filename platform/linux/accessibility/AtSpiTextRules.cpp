#include "platform/linux/accessibility/AtSpiTextRules.h"

#include <QList>
#include <QStringView>

namespace quillvane::atspi {

namespace {

constexpr char16_t zeroWidthNoBreakSpace = 0xfeff;

} // namespace

std::optional<OffsetUnit> offsetUnitOf(const QString& text, qsizetype count)
{
    if (count == text.size())
        return OffsetUnit::utf16;
    if (count == QStringView(text).toUcs4().size())
        return OffsetUnit::codePoints;
    return std::nullopt;
}

bool mustReadByCount(const QString& wholeText, qsizetype count)
{
    return wholeText.isEmpty() && count > 0;
}

QString withoutGeckoPadding(const QString& text)
{
    QString page;
    page.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        page.append(text[i]);
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (!pair)
            continue;
        page.append(text[++i]);
        if (i + 1 < text.size() && text[i + 1] == QChar(zeroWidthNoBreakSpace))
            ++i;
    }
    return page;
}

bool isEmptyRichTextPlaceholder(const QString& text, qsizetype caret, bool isRichText)
{
    return isRichText && caret == 0 && text == QLatin1String("\n");
}

bool isGecko(const QString& toolkitName)
{
    return toolkitName.compare(QLatin1String("Gecko"), Qt::CaseInsensitive) == 0;
}

} // namespace quillvane::atspi

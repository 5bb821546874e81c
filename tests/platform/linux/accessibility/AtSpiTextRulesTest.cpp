// The toolkits' differences as the adapter undoes them, on texts as each toolkit sent
// them over the bus.
#include "platform/linux/accessibility/AtSpiTextRules.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace quillvane::atspi {
namespace {

using namespace Qt::StringLiterals;

struct UnitCase {
    const char* name;
    QString text;
    qsizetype count;
    std::optional<OffsetUnit> unit;
};

class OffsetUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(OffsetUnits, FollowTheApplicationsCount)
{
    EXPECT_EQ(offsetUnitOf(GetParam().text, GetParam().count), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, OffsetUnits,
    ::testing::Values(UnitCase{"qtCountsUnits", u"ab😀cd"_s, 6, OffsetUnit::utf16},
                      UnitCase{"gtkCountsCodePoints", u"ab😀cd"_s, 5, OffsetUnit::codePoints},
                      // Without characters outside the BMP the two agree, and so do offsets.
                      UnitCase{"plainTextIsEither", u"é中"_s, 2, OffsetUnit::utf16},
                      UnitCase{"emptyIsEither", QString(), 0, OffsetUnit::utf16},
                      UnitCase{"aKeyArrivedBetweenTheCalls", u"ab😀cd"_s, 7, std::nullopt},
                      UnitCase{"gtk4EntryBeforeItsReadByCount", QString(), 5, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadByCount, OnlyAnEmptyTextWithCharactersIsReadAgain)
{
    EXPECT_TRUE(mustReadByCount(QString(), 5));
    EXPECT_FALSE(mustReadByCount(QString(), 0));
    EXPECT_FALSE(mustReadByCount(u"abc"_s, 3));
    // A count that grew meanwhile is the units' business, not a reason to read again.
    EXPECT_FALSE(mustReadByCount(u"abc"_s, 4));
}

struct PaddingCase {
    const char* name;
    QString sent;
    QString page;
};

class GeckoPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(GeckoPadding, LeavesTheTextAsThePageHoldsIt)
{
    const QString page = withoutGeckoPadding(GetParam().sent);
    EXPECT_EQ(page, GetParam().page);
    // What is left counts as Firefox counts: one per UTF-16 unit of the padded text.
    EXPECT_EQ(offsetUnitOf(page, QStringView(GetParam().sent).toUcs4().size()), OffsetUnit::utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GeckoPadding,
    ::testing::Values(PaddingCase{"plain", u"Hello é 中文 שלום"_s, u"Hello é 中文 שלום"_s},
                      PaddingCase{"emoji", u"ab😀\ufeffcd"_s, u"ab😀cd"_s},
                      PaddingCase{"emojiAtTheEnd", u"ab😀\ufeff"_s, u"ab😀"_s},
                      PaddingCase{"emojiWithModifier", u"👍\ufeff🏽\ufeff"_s, u"👍🏽"_s},
                      PaddingCase{"joinedEmoji", u"👨\ufeff\u200d👩\ufeff"_s, u"👨\u200d👩"_s},
                      // Only the unit after a pair is padding: the page's own U+FEFF stays.
                      PaddingCase{"pagesOwnMark", u"a\ufeffb"_s, u"a\ufeffb"_s},
                      PaddingCase{"pagesOwnMarkAfterEmoji", u"😀\ufeff\ufeff"_s, u"😀\ufeff"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gecko, IsKnownByItsToolkitName)
{
    EXPECT_TRUE(isGecko(u"Gecko"_s));
    EXPECT_FALSE(isGecko(u"Chromium"_s));
    EXPECT_FALSE(isGecko(u"GTK"_s));
    EXPECT_FALSE(isGecko(QString()));
}

// An emptied contenteditable in Firefox and in Chromium reads "\n" with the caret at
// 0; typing replaces the line break. Every other line break is text.
TEST(RichTextPlaceholder, OnlyALoneLineBreakBeforeTheCaretInRichTextIsEmpty)
{
    const struct {
        QString text;
        qsizetype caret;
        bool isRichText;
        bool empty;
    } cases[] = {
        {u"\n"_s, 0, true, true},
        {u"\n"_s, 1, true, false},   // the caret on the line after a typed line break
        {u"\n"_s, 0, false, false},  // a textarea's or text view's own line break
        {u"\n\n"_s, 0, true, false},
        {u"a\n"_s, 0, true, false},
        {QString(), 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " caret " + std::to_string(c.caret));
        EXPECT_EQ(isEmptyRichTextPlaceholder(c.text, c.caret, c.isRichText), c.empty);
    }
}

} // namespace
} // namespace quillvane::atspi

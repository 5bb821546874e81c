#include "ui/Colors.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillvane;

namespace {

struct Scheme {
    const char* name;
    AppearancePreference preference;
};

void PrintTo(const Scheme& scheme, std::ostream* out) { *out << scheme.name; }

class ColorSchemeTest : public testing::TestWithParam<Scheme> {
protected:
    ColorPalette palette() const { return ColorPalette::forPreference(GetParam().preference); }
    bool isHighContrast() const { return GetParam().preference.highContrast; }
};

// What each pair must reach to be read: WCAG's 4.5 for text, 3 for marks and large
// text, and 7 or more where the desktop asked for high contrast.
TEST_P(ColorSchemeTest, TextAndMarksReadOnTheirGrounds)
{
    const ColorPalette p = palette();
    const double text = isHighContrast() ? 7.0 : 4.5;
    const struct {
        const char* pair;
        QColor foreground;
        QColor ground;
        double least;
    } pairs[] = {
        {"ink on background", p.ink, p.background, isHighContrast() ? 15.0 : 7.0},
        {"ink on surface", p.ink, p.surface, isHighContrast() ? 15.0 : 7.0},
        {"ink on the accent's wash", p.ink, p.accentWash, text},
        {"secondary ink on background", p.secondaryInk, p.background, text},
        {"secondary ink on surface", p.secondaryInk, p.surface, text},
        {"tertiary ink on background", p.tertiaryInk, p.background, isHighContrast() ? 7.0 : 3.0},
        {"tertiary ink on a disabled control", p.tertiaryInk, p.disabledFill, 3.0},
        {"accent on background", p.accent, p.background, text},
        {"accent on surface", p.accent, p.surface, text},
        {"accent on its wash", p.accent, p.accentWash, text},
        {"text on the accent", p.onAccent, p.accent, text},
        {"text on the pressed accent", p.onAccent, p.accentPressed, text},
        {"text on danger", p.onAccent, p.danger, text},
        {"danger on background", p.danger, p.background, text},
        {"focus ring on background", p.focusRing, p.background, 3.0},
        {"ink in the capsule", p.ink, p.capsuleFill, text},
    };
    for (const auto& pair : pairs)
        EXPECT_GE(contrastRatio(pair.foreground, pair.ground), pair.least) << pair.pair;
    if (isHighContrast()) {
        EXPECT_GE(contrastRatio(p.hairline, p.background), 3.0) << "borders show";
        EXPECT_GE(contrastRatio(p.switchTrack, p.background), 3.0) << "a switch that is off shows";
    }
}

// The accent is the same green in every scheme, lighter or darker for its ground.
TEST_P(ColorSchemeTest, TheAccentStaysRecognisable)
{
    const double lightHue = ColorPalette::light().accent.hslHueF() * 360;
    const double hue = palette().accent.hslHueF() * 360;
    EXPECT_LT(std::abs(hue - lightHue), 12.0) << "hue " << hue << " against " << lightHue;
    EXPECT_GT(palette().accent.hslSaturationF(), 0.3);
}

// Dark schemes are dark and light ones light, so the desktop's choice is what shows.
TEST_P(ColorSchemeTest, TheGroundFollowsThePreference)
{
    const bool dark = GetParam().preference.prefersDark;
    EXPECT_EQ(palette().background.lightnessF() < 0.5, dark);
    EXPECT_EQ(palette().surface.lightnessF() < 0.5, dark);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ColorSchemeTest,
    testing::Values(Scheme{"Light", {false, false}}, Scheme{"Dark", {true, false}},
                    Scheme{"HighContrast", {false, true}}, Scheme{"HighContrastDark", {true, true}}),
    [](const testing::TestParamInfo<Scheme>& info) { return std::string(info.param.name); });

TEST(ColorsTest, FollowsEachChangeOfThePreferenceOnce)
{
    Colors colors(nullptr);
    QSignalSpy changes(&colors, &Colors::paletteChanged);
    EXPECT_EQ(colors.background(), ColorPalette::light().background);

    colors.apply({true, false});
    EXPECT_TRUE(colors.isDark());
    EXPECT_EQ(colors.background(), ColorPalette::dark().background);
    EXPECT_EQ(colors.accent(), ColorPalette::dark().accent);
    colors.apply({true, false});
    EXPECT_EQ(changes.count(), 1) << "the same preference again changes nothing";

    colors.apply({true, true});
    EXPECT_TRUE(colors.isHighContrast());
    EXPECT_EQ(colors.ink(), ColorPalette::highContrastDark().ink);
    colors.apply({false, false});
    EXPECT_EQ(colors.ink(), ColorPalette::light().ink);
    EXPECT_EQ(changes.count(), 3);
}

// The desktop's changes reach the colours as they happen.
TEST(ColorsTest, FollowsTheDesktop)
{
    struct Desktop final : DesktopAppearance {
        AppearancePreference preference() const override { return now; }
        void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
        AppearancePreference now{true, false};
        std::function<void()> changed;
    } desktop;
    Colors colors(nullptr);
    colors.follow(desktop);
    EXPECT_TRUE(colors.isDark()) << "the preference at the start applies at once";
    desktop.now = {false, true};
    ASSERT_TRUE(desktop.changed);
    desktop.changed();
    EXPECT_FALSE(colors.isDark());
    EXPECT_TRUE(colors.isHighContrast());
}

} // namespace

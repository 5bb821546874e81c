#include "ui/ColorPalette.h"

#include <algorithm>
#include <cmath>

namespace quillvane {

namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

} // namespace

ColorPalette ColorPalette::light()
{
    return {rgb(0xFFFFFF), rgb(0xF7F6F1), rgb(0x1C2621), rgb(0x5C6961), rgb(0x7A857D),
            rgb(0xDBDED6), rgb(0x1F5C45), rgb(0x174836), rgb(0xFFFFFF), rgb(0xE4EFE7),
            rgb(0xEDEFEA), rgb(0xB82B30), rgb(0x3D7EDB), rgb(0x97A099), rgb(0xE7F0E9),
            rgb(0xC4D8CA), QColor(0x1C, 0x26, 0x21, 0x66)};
}

ColorPalette ColorPalette::dark()
{
    return {rgb(0x181D1A), rgb(0x121613), rgb(0xE6ECE8), rgb(0xAAB6AE), rgb(0x8D9992),
            rgb(0x38413B), rgb(0x6CC49A), rgb(0x58AC85), rgb(0x0D1F16), rgb(0x233A2E),
            rgb(0x2A312C), rgb(0xF2858A), rgb(0x82B1F6), rgb(0x5E6A63), rgb(0x1F3328),
            rgb(0x3E5E4B), QColor(0x00, 0x00, 0x00, 0x99)};
}

ColorPalette ColorPalette::highContrast()
{
    return {rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x000000), rgb(0x1A1A1A), rgb(0x383838),
            rgb(0x000000), rgb(0x004D2E), rgb(0x00331E), rgb(0xFFFFFF), rgb(0xCFEBDC),
            rgb(0xDDDDDD), rgb(0x9E0000), rgb(0x0038B8), rgb(0x383838), rgb(0xFFFFFF),
            rgb(0x000000), QColor(0x00, 0x00, 0x00, 0x99)};
}

ColorPalette ColorPalette::highContrastDark()
{
    return {rgb(0x000000), rgb(0x000000), rgb(0xFFFFFF), rgb(0xF0F0F0), rgb(0xCCCCCC),
            rgb(0xFFFFFF), rgb(0x7DF0B6), rgb(0x5CD69A), rgb(0x000000), rgb(0x0F3A26),
            rgb(0x333333), rgb(0xFF9494), rgb(0x8FBCFF), rgb(0xCCCCCC), rgb(0x000000),
            rgb(0xFFFFFF), QColor(0x00, 0x00, 0x00, 0xB3)};
}

ColorPalette ColorPalette::forPreference(const AppearancePreference& preference)
{
    if (preference.highContrast)
        return preference.prefersDark ? highContrastDark() : highContrast();
    return preference.prefersDark ? dark() : light();
}

namespace {

// Relative luminance, with each channel linearised from sRGB.
double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor& one, const QColor& other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace quillvane

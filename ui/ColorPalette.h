#pragma once

#include "core/DesktopAppearance.h"

#include <QColor>

namespace quillvane {

// The colours of every screen, in one of four schemes designed together: the light one,
// a dark one, and a high-contrast one of each. The accent stays the same green, lighter
// where the ground is dark.
struct ColorPalette {
    QColor background;     // windows, cards and fields
    QColor surface;        // the sidebar, sheets and the ground of quieter areas
    QColor ink;            // text
    QColor secondaryInk;   // descriptions and states
    QColor tertiaryInk;    // hints and disabled text
    QColor hairline;       // borders and separators
    QColor accent;         // the brand: marks, links, the main action's fill
    QColor accentPressed;  // the main action's fill while pressed
    QColor onAccent;       // text and marks on the accent's fill
    QColor accentWash;     // the selection and ready states' ground
    QColor disabledFill;   // a disabled control's ground
    QColor danger;         // destructive actions and errors
    QColor focusRing;      // the keyboard focus
    QColor switchTrack;    // a switch that is off
    QColor capsuleFill;    // the capsule while it records
    QColor capsuleBorder;  // its edge then
    QColor scrim;          // over a window behind a modal dialog

    static ColorPalette light();
    static ColorPalette dark();
    static ColorPalette highContrast();
    static ColorPalette highContrastDark();
    static ColorPalette forPreference(const AppearancePreference& preference);
};

// WCAG 2's contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& one, const QColor& other);

} // namespace quillvane

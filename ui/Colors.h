#pragma once

#include "ui/ColorPalette.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quillvane {

// The screens' colours as one QML singleton, following the desktop's light or dark
// preference and its high contrast while the application runs. Not named Palette:
// QtQuick's own Palette type wins that name.
class Colors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark NOTIFY paletteChanged)
    Q_PROPERTY(bool isHighContrast READ isHighContrast NOTIFY paletteChanged)
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryInk READ secondaryInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor tertiaryInk READ tertiaryInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentPressed READ accentPressed NOTIFY paletteChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentWash READ accentWash NOTIFY paletteChanged)
    Q_PROPERTY(QColor disabledFill READ disabledFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY paletteChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY paletteChanged)
    Q_PROPERTY(QColor switchTrack READ switchTrack NOTIFY paletteChanged)
    Q_PROPERTY(QColor capsuleFill READ capsuleFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor capsuleBorder READ capsuleBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY paletteChanged)

public:
    // No default: QML would construct a singleton of its own with it instead of asking
    // create() for the application's.
    explicit Colors(QObject* parent);

    // Follows the desktop from now on; it must outlive this object.
    void follow(DesktopAppearance& desktop);
    void apply(const AppearancePreference& preference);
    AppearancePreference preference() const { return m_preference; }

    bool isDark() const { return m_preference.prefersDark; }
    bool isHighContrast() const { return m_preference.highContrast; }
    QColor background() const { return m_palette.background; }
    QColor surface() const { return m_palette.surface; }
    QColor ink() const { return m_palette.ink; }
    QColor secondaryInk() const { return m_palette.secondaryInk; }
    QColor tertiaryInk() const { return m_palette.tertiaryInk; }
    QColor hairline() const { return m_palette.hairline; }
    QColor accent() const { return m_palette.accent; }
    QColor accentPressed() const { return m_palette.accentPressed; }
    QColor onAccent() const { return m_palette.onAccent; }
    QColor accentWash() const { return m_palette.accentWash; }
    QColor disabledFill() const { return m_palette.disabledFill; }
    QColor danger() const { return m_palette.danger; }
    QColor focusRing() const { return m_palette.focusRing; }
    QColor switchTrack() const { return m_palette.switchTrack; }
    QColor capsuleFill() const { return m_palette.capsuleFill; }
    QColor capsuleBorder() const { return m_palette.capsuleBorder; }
    QColor scrim() const { return m_palette.scrim; }

    // The application's instance, or the light colours where none was installed (the
    // screens' tests).
    static Colors* create(QQmlEngine*, QJSEngine*);
    static void install(Colors* colors);

signals:
    void paletteChanged();

private:
    AppearancePreference m_preference;
    ColorPalette m_palette = ColorPalette::light();
};

} // namespace quillvane

#include "ui/Colors.h"

#include <QJSEngine>
#include <QPointer>

namespace quillvane {

namespace {
QPointer<Colors> installedColors;
}

Colors::Colors(QObject* parent)
    : QObject(parent)
{
}

void Colors::follow(DesktopAppearance& desktop)
{
    desktop.setChangeHandler([this, &desktop] { apply(desktop.preference()); });
    apply(desktop.preference());
}

void Colors::apply(const AppearancePreference& preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    m_palette = ColorPalette::forPreference(preference);
    emit paletteChanged();
}

Colors* Colors::create(QQmlEngine*, QJSEngine*)
{
    if (!installedColors)
        return new Colors(nullptr);
    // The composition root owns it; QML must not delete it.
    QJSEngine::setObjectOwnership(installedColors, QJSEngine::CppOwnership);
    return installedColors;
}

void Colors::install(Colors* colors)
{
    installedColors = colors;
}

} // namespace quillvane

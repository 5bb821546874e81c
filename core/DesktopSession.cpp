#include "core/DesktopSession.h"

#include <QStringList>

#include <array>
#include <utility>

namespace quillvane {

namespace {

Desktop desktopOf(const QProcessEnvironment& environment)
{
    // Compositors started by hand set no XDG_CURRENT_DESKTOP; their own sockets say who runs.
    if (environment.contains(QStringLiteral("SWAYSOCK")))
        return Desktop::sway;
    if (environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")))
        return Desktop::hyprland;
    static const std::array<std::pair<const char*, Desktop>, 6> names{{{"gnome", Desktop::gnome},
                                                                       {"kde", Desktop::kde},
                                                                       {"sway", Desktop::sway},
                                                                       {"hyprland", Desktop::hyprland},
                                                                       {"river", Desktop::river},
                                                                       {"labwc", Desktop::labwc}}};
    // A list such as "ubuntu:GNOME".
    const QStringList current = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'));
    for (const auto& [name, desktop] : names) {
        if (current.contains(QLatin1String(name)))
            return desktop;
    }
    return Desktop::other;
}

} // namespace

DesktopSession DesktopSession::current()
{
    return fromEnvironment(QProcessEnvironment::systemEnvironment());
}

DesktopSession DesktopSession::fromEnvironment(const QProcessEnvironment& environment)
{
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    // A terminal's login says "tty" even where a compositor was started from it.
    const bool isWayland = type == QLatin1String("wayland")
                           || (type != QLatin1String("x11") && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty());
    return {isWayland, desktopOf(environment)};
}

} // namespace quillvane

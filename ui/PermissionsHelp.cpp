#include "ui/PermissionsHelp.h"

#include "core/Localization.h"
#include "ui/PushToTalkViewModel.h"

namespace quillvane {

PermissionsHelp::PermissionsHelp(const QString& keysym, DesktopSession session, QString executable, QObject* parent)
    : QObject(parent)
    , m_keysym(keysym)
    , m_session(session)
    , m_executable(std::move(executable))
{
}

bool PermissionsHelp::open(Pane pane)
{
    m_pane = pane;
    m_isShown = true;
    emit changed();
    return true;
}

QString PermissionsHelp::title() const
{
    switch (m_pane) {
    case Pane::microphone:
        return localized("settings.microphone_title");
    case Pane::accessibility:
        return localized("settings.accessibility_title");
    case Pane::inputMonitoring:
        return localized("settings.input_monitoring_title");
    }
    return {};
}

QString PermissionsHelp::body() const
{
    switch (m_pane) {
    case Pane::microphone:
        return localized("onboarding.help_microphone");
    case Pane::accessibility:
        return localized("onboarding.help_accessibility");
    case Pane::inputMonitoring: {
        const QString general = localized("onboarding.help_key").arg(keyCapLabel(m_keysym));
        return m_session.isWayland ? general + QStringLiteral("\n\n") + keyBindingHelp() : general;
    }
    }
    return {};
}

// Compositors that run one command on a key's press and another on its release hold the
// key; desktops whose shortcuts fire on press only toggle it.
QString PermissionsHelp::keyBindingHelp() const
{
    const QString command = m_executable + QStringLiteral(" --push-to-talk ");
    const QString& key = m_keysym;
    switch (m_session.desktop) {
    case Desktop::sway:
        return localized("onboarding.help_key_sway").arg(
            QStringLiteral("bindsym --no-repeat %1 exec %2press\nbindsym --release %1 exec %2release").arg(key, command));
    case Desktop::hyprland:
        return localized("onboarding.help_key_hyprland").arg(
            QStringLiteral("bind = , %1, exec, %2press\nbindr = , %1, exec, %2release").arg(key, command));
    case Desktop::river:
        return localized("onboarding.help_key_river").arg(
            QStringLiteral("riverctl map normal None %1 spawn '%2press'\nriverctl map -release normal None %1 spawn '%2release'")
                .arg(key, command));
    case Desktop::labwc:
        return localized("onboarding.help_key_labwc").arg(
            QStringLiteral("<keybind key=\"%1\">\n  <action name=\"Execute\" command=\"%2toggle\" />\n</keybind>").arg(key, command));
    case Desktop::gnome:
        return localized("onboarding.help_key_gnome").arg(command + QStringLiteral("toggle"));
    case Desktop::kde:
        return localized("onboarding.help_key_kde").arg(command + QStringLiteral("toggle"));
    case Desktop::other:
        break;
    }
    return localized("onboarding.help_key_other").arg(command + QStringLiteral("toggle"));
}

void PermissionsHelp::close()
{
    if (!m_isShown)
        return;
    m_isShown = false;
    emit changed();
}

void PermissionsHelp::setKey(const QString& keysym)
{
    m_keysym = keysym;
    emit changed();
}

} // namespace quillvane

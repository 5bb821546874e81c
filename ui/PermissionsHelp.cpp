#include "ui/PermissionsHelp.h"

#include "core/Localization.h"

namespace quillvane {

PermissionsHelp::PermissionsHelp(const QString& keyName, QObject* parent)
    : QObject(parent)
    , m_keyName(keyName)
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
    case Pane::inputMonitoring:
        return localized("onboarding.help_key").arg(m_keyName);
    }
    return {};
}

void PermissionsHelp::close()
{
    if (!m_isShown)
        return;
    m_isShown = false;
    emit changed();
}

void PermissionsHelp::setKeyName(const QString& keyName)
{
    m_keyName = keyName;
    emit changed();
}

} // namespace quillvane

#include "ui/StartAtLogin.h"

#include "core/Localization.h"
#include "core/LoginItem.h"

namespace quillvane {

StartAtLogin::StartAtLogin(LoginItem& item, QObject* parent)
    : QObject(parent)
    , m_item(item)
    , m_isOn(item.isRegistered())
{
}

void StartAtLogin::setOn(bool on)
{
    const Result<void, LoginItemFailure> changed = m_item.setRegistered(on);
    const QString problem =
        changed ? QString() : localized(on ? "settings.login_start_failed" : "settings.login_stop_failed").arg(changed.error().detail);
    show(m_item.isRegistered(), problem);
}

void StartAtLogin::refresh()
{
    show(m_item.isRegistered(), m_problem);
}

void StartAtLogin::show(bool isOn, const QString& problem)
{
    if (isOn == m_isOn && problem == m_problem)
        return;
    m_isOn = isOn;
    m_problem = problem;
    emit changed();
}

} // namespace quillvane

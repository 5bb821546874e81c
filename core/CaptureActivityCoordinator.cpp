#include "core/CaptureActivityCoordinator.h"

#include <QVariant>

namespace quillvane {

bool CaptureActivityCoordinator::acquire(Owner owner)
{
    if (m_isInstallingUpdate)
        return false;
    if (!m_owner) {
        setOwner(owner);
        return true;
    }
    return *m_owner == owner;
}

void CaptureActivityCoordinator::release(Owner owner)
{
    if (m_owner == owner)
        setOwner(std::nullopt);
}

void CaptureActivityCoordinator::beginInstallingUpdate()
{
    setInstallingUpdate(true);
}

void CaptureActivityCoordinator::endInstallingUpdate()
{
    setInstallingUpdate(false);
}

QVariant CaptureActivityCoordinator::ownerForQml() const
{
    return m_owner ? QVariant::fromValue(*m_owner) : QVariant();
}

void CaptureActivityCoordinator::setOwner(std::optional<Owner> owner)
{
    if (m_owner == owner)
        return;
    const bool wasBusy = isBusy();
    m_owner = owner;
    emit ownerChanged();
    if (wasBusy != isBusy())
        emit isBusyChanged();
}

void CaptureActivityCoordinator::setInstallingUpdate(bool installing)
{
    if (m_isInstallingUpdate == installing)
        return;
    const bool wasBusy = isBusy();
    m_isInstallingUpdate = installing;
    emit isInstallingUpdateChanged();
    if (wasBusy != isBusy())
        emit isBusyChanged();
}

} // namespace quillvane

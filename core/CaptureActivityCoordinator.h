#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace quillvane {

// Lets one capture mode at a time hold the microphone and the engine, and refuses
// every new capture while an update is being installed.
class CaptureActivityCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant owner READ ownerForQml NOTIFY ownerChanged)
    Q_PROPERTY(bool isInstallingUpdate READ isInstallingUpdate NOTIFY isInstallingUpdateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    enum class Owner { pushToTalk, longForm };
    Q_ENUM(Owner)

    using QObject::QObject;

    std::optional<Owner> owner() const { return m_owner; }
    bool isInstallingUpdate() const { return m_isInstallingUpdate; }
    bool isBusy() const { return m_owner.has_value() || m_isInstallingUpdate; }

    // True when the mode holds the coordinator afterwards; a holder may ask again.
    [[nodiscard]] bool acquire(Owner owner);
    // Only the holder can free the coordinator.
    void release(Owner owner);
    void beginInstallingUpdate();
    void endInstallingUpdate();

signals:
    void ownerChanged();
    void isInstallingUpdateChanged();
    void isBusyChanged();

private:
    QVariant ownerForQml() const;
    void setOwner(std::optional<Owner> owner);
    void setInstallingUpdate(bool installing);

    std::optional<Owner> m_owner;
    bool m_isInstallingUpdate = false;
};

} // namespace quillvane

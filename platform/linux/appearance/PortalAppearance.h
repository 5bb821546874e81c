#pragma once

#include "core/DesktopAppearance.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace quillvane {

// The desktop's appearance through the desktop portal's settings
// (org.freedesktop.portal.Settings): org.freedesktop.appearance's color-scheme and
// contrast, and GNOME's high-contrast switch, read at the start and followed through
// SettingChanged. Without a portal, the high-contrast switch comes from GSettings.
class PortalAppearance : public QObject, public DesktopAppearance {
    Q_OBJECT

public:
    // storedHighContrast: the desktop's switch where no portal answers for it.
    PortalAppearance(QDBusConnection bus, std::function<std::optional<bool>()> storedHighContrast,
                     QObject* parent = nullptr);

    AppearancePreference preference() const override { return m_preference; }
    void setChangeHandler(std::function<void()> handler) override { m_changed = std::move(handler); }

private slots:
    void settingChanged(const QDBusMessage& signal);

private:
    QCoro::Task<> readSettings();
    QCoro::Task<std::optional<QVariant>> read(QString group, QString key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection m_bus;
    std::function<std::optional<bool>()> m_storedHighContrast;
    AppearancePreference m_preference;
    std::function<void()> m_changed;
};

} // namespace quillvane

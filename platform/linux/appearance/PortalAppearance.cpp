#include "platform/linux/appearance/PortalAppearance.h"

#include "platform/linux/portal/DesktopPortal.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>

#include <utility>

namespace quillvane {

namespace {

const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");
// A portal started by the question may take a while on a loaded machine.
constexpr int kCallTimeoutMs = 25000;

// Read answers with the value boxed in a variant inside the reply's variant.
QVariant unboxed(QVariant value)
{
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, std::function<std::optional<bool>()> storedHighContrast,
                                   QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_storedHighContrast(std::move(storedHighContrast))
{
    m_bus.connect(desktopPortalService, desktopPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QDBusMessage)));
    readSettings();
}

QCoro::Task<> PortalAppearance::readSettings()
{
    QPointer<PortalAppearance> self(this);
    // The appearance's contrast where the portal has it, else GNOME's switch through the
    // portal, else GNOME's switch where it is stored.
    const std::pair<QString, QString> settings[] = {{kAppearance, QStringLiteral("color-scheme")},
                                                    {kAppearance, QStringLiteral("contrast")},
                                                    {kGnomeAccessibility, QStringLiteral("high-contrast")}};
    bool knowsContrast = false;
    for (const auto& [group, key] : settings) {
        if (knowsContrast)
            break;
        QCoro::Task<std::optional<QVariant>> reading = read(group, key);
        const std::optional<QVariant> value = co_await reading;
        if (!self)
            co_return;
        if (!value)
            continue;
        apply(group, key, *value);
        knowsContrast = key != QLatin1String("color-scheme");
    }
    if (const std::optional<bool> stored = knowsContrast ? std::nullopt : m_storedHighContrast())
        apply(kGnomeAccessibility, QStringLiteral("high-contrast"), *stored);
}

QCoro::Task<std::optional<QVariant>> PortalAppearance::read(QString group, QString key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(desktopPortalService, desktopPortalPath, kSettings, QStringLiteral("Read"));
    call << group << key;
    QDBusPendingCall pending = m_bus.asyncCall(call, kCallTimeoutMs);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (pending.isError() || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return unboxed(reply.arguments().constFirst());
}

void PortalAppearance::settingChanged(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    if (arguments.size() == 3)
        apply(arguments.at(0).toString(), arguments.at(1).toString(), unboxed(arguments.at(2)));
}

void PortalAppearance::apply(const QString& group, const QString& key, const QVariant& value)
{
    AppearancePreference preference = m_preference;
    if (group == kAppearance && key == QLatin1String("color-scheme"))
        preference.prefersDark = value.toUInt() == 1;  // 0 no preference, 1 dark, 2 light
    else if (group == kAppearance && key == QLatin1String("contrast"))
        preference.highContrast = value.toUInt() == 1;  // 0 no preference, 1 higher
    else if (group == kGnomeAccessibility && key == QLatin1String("high-contrast"))
        preference.highContrast = value.toBool();
    else
        return;
    if (preference == m_preference)
        return;
    m_preference = preference;
    if (m_changed)
        m_changed();
}

} // namespace quillvane

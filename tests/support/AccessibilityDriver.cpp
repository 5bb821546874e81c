#include "tests/support/AccessibilityDriver.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>

namespace {

constexpr int kCallTimeoutMs = 3000;
// Far more than the application's window holds: a loop in a broken tree ends here.
constexpr int kMostElementsVisited = 5000;
// AtspiStateType's STATE_FOCUSABLE and STATE_SHOWING.
constexpr int kActiveState = 1;
constexpr int kCheckedState = 4;
constexpr int kEnabledState = 8;
constexpr int kFocusableState = 11;
constexpr int kFocusedState = 12;
constexpr int kSensitiveState = 24;
constexpr int kShowingState = 25;
constexpr int kVisibleState = 30;
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

QDBusConnection accessibilityBus()
{
    // Each driver its own connection, so that one going away leaves the others theirs.
    static std::atomic<int> connections{0};
    const QString connectionName = QStringLiteral("quillvane-test-accessibility-driver-%1").arg(++connections);
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, kCallTimeoutMs);
    if (!address.isValid())
        return QDBusConnection(connectionName);
    return QDBusConnection::connectToBus(address.value(), connectionName);
}

QVariant unwrapped(QVariant value)
{
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

namespace quillvane::testing {

AccessibilityDriver::AccessibilityDriver()
    : m_connection(accessibilityBus())
{
}

AccessibilityDriver::~AccessibilityDriver()
{
    QDBusConnection::disconnectFromBus(m_connection.name());
}

QVariant AccessibilityDriver::call(const Element& element, const QString& interface, const QString& method,
                                   const QVariantList& arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(element.busName, element.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_connection.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrapped(reply.arguments().constFirst());
}

QVariant AccessibilityDriver::property(const Element& element, const QString& interface, const QString& name) const
{
    return call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
}

std::optional<AccessibilityDriver::Element> AccessibilityDriver::application(qint64 processId) const
{
    const Element registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const Element& candidate : children(registry)) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        ask << candidate.busName;
        const QDBusReply<uint> owner = m_connection.call(ask, QDBus::Block, kCallTimeoutMs);
        if (owner.isValid() && qint64(owner.value()) == processId)
            return candidate;
    }
    return std::nullopt;
}

QList<AccessibilityDriver::Element> AccessibilityDriver::children(const Element& element) const
{
    QList<Element> result;
    const QVariant value = call(element, kAccessible, QStringLiteral("GetChildren"));
    if (!value.canConvert<QDBusArgument>())
        return result;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Element child;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> child.busName >> path;
        argument.endStructure();
        child.path = path.path();
        if (!child.busName.isEmpty() && child.path != QLatin1String("/org/a11y/atspi/null"))
            result.append(child);
    }
    argument.endArray();
    return result;
}

std::optional<AccessibilityDriver::Element> AccessibilityDriver::find(
    const Element& root, const std::function<bool(const Element&)>& predicate) const
{
    QList<Element> pending{root};
    int visited = 0;
    while (!pending.isEmpty() && visited++ < kMostElementsVisited) {
        const Element element = pending.takeFirst();
        if (predicate(element))
            return element;
        pending = children(element) + pending;
    }
    return std::nullopt;
}

std::optional<AccessibilityDriver::Element> AccessibilityDriver::findNamed(const Element& root, const QString& role,
                                                                          const QString& name) const
{
    return find(root, [&](const Element& element) {
        return roleName(element) == role && this->name(element) == name;
    });
}

std::optional<AccessibilityDriver::Element> AccessibilityDriver::findShowing(const Element& root,
                                                                            const QString& role) const
{
    return find(root, [&](const Element& element) { return roleName(element) == role && isShowing(element); });
}

QStringList AccessibilityDriver::shownNames(const Element& root) const
{
    QStringList names;
    (void)find(root, [&](const Element& element) {
        const QString shown = name(element);
        if (!shown.isEmpty() && isShowing(element))
            names.append(shown);
        return false;
    });
    return names;
}

QString AccessibilityDriver::name(const Element& element) const
{
    return property(element, kAccessible, QStringLiteral("Name")).toString();
}

QString AccessibilityDriver::roleName(const Element& element) const
{
    return call(element, kAccessible, QStringLiteral("GetRoleName")).toString();
}

bool AccessibilityDriver::isShowing(const Element& element) const
{
    return hasState(element, kShowingState);
}

bool AccessibilityDriver::isFocusable(const Element& element) const
{
    return hasState(element, kFocusableState);
}

bool AccessibilityDriver::isFocused(const Element& element) const
{
    return hasState(element, kFocusedState);
}

bool AccessibilityDriver::isActive(const Element& element) const
{
    return hasState(element, kActiveState);
}

bool AccessibilityDriver::isVisible(const Element& element) const
{
    return hasState(element, kVisibleState);
}

bool AccessibilityDriver::isEnabled(const Element& element) const
{
    return hasState(element, kEnabledState);
}

bool AccessibilityDriver::isSensitive(const Element& element) const
{
    return hasState(element, kSensitiveState);
}

QString AccessibilityDriver::description(const Element& element) const
{
    return property(element, kAccessible, QStringLiteral("Description")).toString();
}

std::optional<QRect> AccessibilityDriver::extents(const Element& element) const
{
    // In screen coordinates (ATSPI_COORD_TYPE_SCREEN).
    const QVariant value = call(element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                {uint(0)});
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const auto argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

bool AccessibilityDriver::isChecked(const Element& element) const
{
    return hasState(element, kCheckedState);
}

bool AccessibilityDriver::hasState(const Element& element, int state) const
{
    // The states come as two 32-bit words; both asked about are in the first.
    const auto words = qdbus_cast<QList<uint>>(call(element, kAccessible, QStringLiteral("GetState")));
    return !words.isEmpty() && (words.constFirst() & (1u << state)) != 0;
}

QString AccessibilityDriver::text(const Element& element) const
{
    const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
    const QVariant count = property(element, textInterface, QStringLiteral("CharacterCount"));
    if (!count.isValid())
        return {};
    return call(element, textInterface, QStringLiteral("GetText"), {0, count.toInt()}).toString();
}

std::optional<double> AccessibilityDriver::currentValue(const Element& element) const
{
    const QVariant value = property(element, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
    if (!value.isValid())
        return std::nullopt;
    return value.toDouble();
}

bool AccessibilityDriver::press(const Element& element) const
{
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    const int count = property(element, action, QStringLiteral("NActions")).toInt();
    for (int index = 0; index < count; ++index) {
        if (call(element, action, QStringLiteral("GetName"), {index}).toString() == QStringLiteral("Press"))
            return call(element, action, QStringLiteral("DoAction"), {index}).toBool();
    }
    return false;
}

bool AccessibilityDriver::setText(const Element& element, const QString& text) const
{
    return call(element, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text})
        .toBool();
}

bool AccessibilityDriver::grabFocus(const Element& element) const
{
    return call(element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")).toBool();
}

} // namespace quillvane::testing

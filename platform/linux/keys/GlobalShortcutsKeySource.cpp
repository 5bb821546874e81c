#include "platform/linux/keys/GlobalShortcutsKeySource.h"

#include "core/Localization.h"
#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"
#include "platform/linux/keys/PortalShortcut.h"
#include "platform/linux/portal/DesktopPortal.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

namespace quillvane {

namespace {

using namespace std::chrono_literals;

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A session or a list comes back at once; a binding waits for the user's answer.
constexpr auto kPortalTimeout = 10s;
constexpr auto kBindingTimeout = 600s;

QString sessionPathOf(const QVariant& handle)
{
    if (handle.canConvert<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

} // namespace

GlobalShortcutsKeySource::GlobalShortcutsKeySource(QByteArray keyName, UserDefaults& defaults, QDBusConnection bus,
                                                   QObject* parent)
    : PushToTalkKeySource(parent)
    , m_keyName(std::move(keyName))
    , m_defaults(defaults)
    , m_bus(std::move(bus))
    , m_portalWatcher(new QDBusServiceWatcher(desktopPortalService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this))
{
    registerPortalShortcutTypes();
    connect(m_portalWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &GlobalShortcutsKeySource::onPortalGone);
    m_bus.connect(desktopPortalService, desktopPortalPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(desktopPortalService, desktopPortalPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
}

GlobalShortcutsKeySource::~GlobalShortcutsKeySource()
{
    closeSession();
}

void GlobalShortcutsKeySource::start()
{
    if (m_isStarted)
        return;
    m_isStarted = true;
    m_isDown = false;
    setState(State::starting);
    startListening(++m_generation);
}

void GlobalShortcutsKeySource::stop()
{
    m_isStarted = false;
    ++m_generation;
    closeSession();
    setState(State::stopped);
}

QCoro::Task<> GlobalShortcutsKeySource::startListening(quint64 generation)
{
    QPointer<GlobalShortcutsKeySource> self(this);
    QCoro::Task<std::optional<QString>> opening = ensureSession();
    const std::optional<QString> failure = co_await opening;
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        setState(State::unavailable, *failure);
        co_return;
    }
    QCoro::Task<bool> listing = isShortcutListed();
    bool isBound = co_await listing;
    if (!self || generation != m_generation)
        co_return;
    // Some desktops forget bindings between sessions but bind a confirmed shortcut
    // again without asking.
    if (!isBound && m_defaults.boolValue(QString::fromLatin1(boundKey)) == true) {
        QCoro::Task<bool> binding = bindShortcut();
        isBound = co_await binding;
        if (!self || generation != m_generation)
            co_return;
    }
    if (m_isBound != isBound) {
        m_isBound = isBound;
        emit accessChanged();
    }
    if (isBound)
        listen();
    else
        setState(State::unavailable, localized("ptt.key_reason_shortcut_not_bound"));
}

QCoro::Task<bool> GlobalShortcutsKeySource::requestAccess()
{
    QPointer<GlobalShortcutsKeySource> self(this);
    QCoro::Task<std::optional<QString>> opening = ensureSession();
    const std::optional<QString> failure = co_await opening;
    if (!self)
        co_return false;
    if (failure) {
        setState(State::unavailable, *failure);
        co_return false;
    }
    if (m_isBound)
        co_return true;
    QCoro::Task<bool> binding = bindShortcut();
    const bool isBound = co_await binding;
    if (!self)
        co_return false;
    if (!isBound) {
        setState(State::unavailable, localized("ptt.key_reason_binding_declined"));
        co_return false;
    }
    m_isBound = true;
    m_defaults.setBool(QString::fromLatin1(boundKey), true);
    emit accessChanged();
    co_return true;
}

QCoro::Task<std::optional<QString>> GlobalShortcutsKeySource::ensureSession()
{
    if (!m_sessionPath.isEmpty())
        co_return std::nullopt;
    QPointer<GlobalShortcutsKeySource> self(this);
    if (!m_bus.isConnected())
        co_return localized("ptt.key_reason_no_portal");
    QDBusMessage versionQuery = QDBusMessage::createMethodCall(
        desktopPortalService, desktopPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    versionQuery.setArguments({kInterface, QStringLiteral("version")});
    QDBusPendingCall versionCall = m_bus.asyncCall(versionQuery, int(std::chrono::milliseconds(kPortalTimeout).count()));
    co_await versionCall;
    if (!self)
        co_return std::nullopt;
    if (versionCall.isError())
        co_return localized("ptt.key_reason_no_portal");

    const QString token = nextToken();
    QVariantMap options {{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
    QCoro::Task<std::optional<Answer>> creating =
        request(QStringLiteral("CreateSession"), {options}, token, kPortalTimeout);
    const std::optional<Answer> answer = co_await creating;
    if (!self)
        co_return std::nullopt;
    if (!answer || answer->response != 0)
        co_return localized("ptt.key_reason_portal_refused");
    m_sessionPath = sessionPathOf(answer->results.value(QStringLiteral("session_handle")));
    m_bus.connect(desktopPortalService, m_sessionPath, kSessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed()));
    co_return std::nullopt;
}

QCoro::Task<bool> GlobalShortcutsKeySource::isShortcutListed()
{
    const QString token = nextToken();
    QCoro::Task<std::optional<Answer>> listing =
        request(QStringLiteral("ListShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariantMap {{QStringLiteral("handle_token"), token}}},
                token, kPortalTimeout);
    const std::optional<Answer> answer = co_await listing;
    co_return answer && answer->response == 0 && holdsOurShortcut(answer->results.value(QStringLiteral("shortcuts")));
}

QCoro::Task<bool> GlobalShortcutsKeySource::bindShortcut()
{
    const QString token = nextToken();
    const PortalShortcuts shortcuts {
        {QString::fromLatin1(shortcutId),
         {{QStringLiteral("description"), localized("ptt.shortcut_description")},
          {QStringLiteral("preferred_trigger"), QString::fromLatin1(m_keyName)}}}};
    QCoro::Task<std::optional<Answer>> binding =
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariant::fromValue(shortcuts), QString(),
                 QVariantMap {{QStringLiteral("handle_token"), token}}},
                token, kBindingTimeout);
    const std::optional<Answer> answer = co_await binding;
    co_return answer && answer->response == 0 && holdsOurShortcut(answer->results.value(QStringLiteral("shortcuts")));
}

QCoro::Task<std::optional<GlobalShortcutsKeySource::Answer>> GlobalShortcutsKeySource::request(
    QString method, QVariantList arguments, QString token, std::chrono::milliseconds timeout)
{
    QPointer<GlobalShortcutsKeySource> self(this);
    // Listening before calling: the answer may come before the call returns.
    auto expected = std::make_unique<PortalRequest>(m_bus, desktopPortalService, requestPath(token));
    QDBusMessage message = QDBusMessage::createMethodCall(desktopPortalService, desktopPortalPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCall call = m_bus.asyncCall(message, int(std::chrono::milliseconds(kPortalTimeout).count()));
    co_await call;
    if (!self || call.isError())
        co_return std::nullopt;
    const QString handle = QDBusPendingReply<QDBusObjectPath>(call).value().path();
    // Portals older than the request-path convention answer on a path of their own.
    std::unique_ptr<PortalRequest> actual =
        handle == requestPath(token) ? nullptr : std::make_unique<PortalRequest>(m_bus, desktopPortalService, handle);
    PortalRequest& waiting = actual ? *actual : *expected;
    QCoro::Task<bool> answering = waiting.waitForAnswer(timeout);
    co_await answering;
    if (!self || !waiting.hasAnswer())
        co_return std::nullopt;
    co_return Answer {waiting.response(), waiting.results()};
}

QString GlobalShortcutsKeySource::requestPath(const QString& token) const
{
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString GlobalShortcutsKeySource::nextToken()
{
    return QStringLiteral("quillvane%1").arg(++m_tokenCounter);
}

bool GlobalShortcutsKeySource::holdsOurShortcut(const QVariant& shortcuts) const
{
    const auto list = qdbus_cast<PortalShortcuts>(shortcuts.value<QDBusArgument>());
    return std::any_of(list.begin(), list.end(),
                       [](const PortalShortcut& shortcut) { return shortcut.id == QLatin1String(shortcutId); });
}

void GlobalShortcutsKeySource::onActivated(const QDBusMessage& signal)
{
    if (!isOurShortcut(signal))
        return;
    if (m_isDown && !isPressOnly())
        setPressOnly(true);
    edge(isPressOnly() ? !m_isDown : true);
}

void GlobalShortcutsKeySource::onDeactivated(const QDBusMessage& signal)
{
    if (!isOurShortcut(signal))
        return;
    if (isPressOnly())
        setPressOnly(false);
    edge(false);
}

bool GlobalShortcutsKeySource::isPressOnly() const
{
    return m_defaults.boolValue(QString::fromLatin1(pressOnlyKey)) == true;
}

void GlobalShortcutsKeySource::setPressOnly(bool pressOnly)
{
    m_defaults.setBool(QString::fromLatin1(pressOnlyKey), pressOnly);
    listen();
}

void GlobalShortcutsKeySource::listen()
{
    setState(State::listening, isPressOnly() ? localized("ptt.key_reason_press_only") : QString());
}

void GlobalShortcutsKeySource::edge(bool isDown)
{
    if (isDown == m_isDown)
        return;
    m_isDown = isDown;
    emit keyChanged(isDown, monotonicNanoseconds());
}

bool GlobalShortcutsKeySource::isOurShortcut(const QDBusMessage& signal) const
{
    // Activated and Deactivated carry (session, shortcut id, timestamp, options). The
    // timestamp's clock is not documented: edges are timed on arrival instead.
    const QVariantList arguments = signal.arguments();
    return state() == State::listening && arguments.size() >= 2
           && arguments.at(0).value<QDBusObjectPath>().path() == m_sessionPath
           && arguments.at(1).toString() == QLatin1String(shortcutId);
}

void GlobalShortcutsKeySource::onSessionClosed()
{
    m_bus.disconnect(desktopPortalService, m_sessionPath, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    m_sessionPath.clear();
    if (m_isStarted)
        lose(localized("ptt.key_reason_session_closed"));
}

void GlobalShortcutsKeySource::onPortalGone()
{
    m_sessionPath.clear();
    if (m_isStarted)
        lose(localized("ptt.key_reason_portal_gone"));
}

void GlobalShortcutsKeySource::lose(const QString& reason)
{
    m_isStarted = false;
    ++m_generation;
    setState(State::lost, reason);
}

void GlobalShortcutsKeySource::closeSession()
{
    if (m_sessionPath.isEmpty())
        return;
    m_bus.disconnect(desktopPortalService, m_sessionPath, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed()));
    m_bus.asyncCall(QDBusMessage::createMethodCall(desktopPortalService, m_sessionPath, kSessionInterface, QStringLiteral("Close")));
    m_sessionPath.clear();
}

} // namespace quillvane

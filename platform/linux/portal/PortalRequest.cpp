#include "platform/linux/portal/PortalRequest.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace quillvane {

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
}

PortalRequest::PortalRequest(QDBusConnection bus, QString service, QString path)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_portalLeaving(new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForUnregistration, this))
{
    m_bus.connect(m_service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(respond(uint, QVariantMap)));
    connect(m_portalLeaving, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (!m_response)
            respond(2, {});
    });
}

PortalRequest::~PortalRequest()
{
    m_bus.disconnect(m_service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(respond(uint, QVariantMap)));
}

QCoro::Task<std::unique_ptr<PortalRequest>> PortalRequest::send(QDBusConnection bus, QDBusMessage call, QString token,
                                                                 std::chrono::milliseconds callTimeout)
{
    const QString service = call.service();
    // Listening before calling: the answer may come before the call returns.
    auto expected = std::make_unique<PortalRequest>(bus, service, requestPath(bus, token));
    QDBusPendingCall pending = bus.asyncCall(call, int(callTimeout.count()));
    co_await pending;
    if (pending.isError())
        co_return std::unique_ptr<PortalRequest>();
    const QString handle = QDBusPendingReply<QDBusObjectPath>(pending).value().path();
    // Portals older than the request-path convention answer on a path of their own.
    if (handle != expected->m_path)
        co_return std::make_unique<PortalRequest>(bus, service, handle);
    co_return expected;
}

QString PortalRequest::requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QCoro::Task<bool> PortalRequest::waitForAnswer(std::chrono::milliseconds timeout)
{
    if (!m_response)
        co_await qCoro(this, &PortalRequest::answered, timeout);
    co_return m_response.has_value();
}

QCoro::Task<> PortalRequest::waitForAnswer()
{
    if (!m_response)
        co_await qCoro(this, &PortalRequest::answered);
}

void PortalRequest::respond(uint response, const QVariantMap& results)
{
    m_response = response;
    m_results = results;
    emit answered();
}

} // namespace quillvane

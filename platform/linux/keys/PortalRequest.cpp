#include "platform/linux/keys/PortalRequest.h"

#include <QCoro/QCoroSignal>

namespace quillvane {

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
}

PortalRequest::PortalRequest(QDBusConnection bus, QString service, QString path)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_path(std::move(path))
{
    m_bus.connect(m_service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(respond(uint, QVariantMap)));
}

PortalRequest::~PortalRequest()
{
    m_bus.disconnect(m_service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(respond(uint, QVariantMap)));
}

QCoro::Task<bool> PortalRequest::waitForAnswer(std::chrono::milliseconds timeout)
{
    if (!m_response)
        co_await qCoro(this, &PortalRequest::answered, timeout);
    co_return m_response.has_value();
}

void PortalRequest::respond(uint response, const QVariantMap& results)
{
    m_response = response;
    m_results = results;
    emit answered();
}

} // namespace quillvane

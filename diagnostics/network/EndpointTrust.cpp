#include "diagnostics/network/EndpointTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillvane {

bool isLoopbackHost(const QUrl& url)
{
    const QString host = url.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1") || host == QStringLiteral("localhost");
}

EndpointTrust EndpointTrust::forBuild(const QString& infoPath)
{
#ifdef QUILLVANE_TEST_ENDPOINTS
    const QString path = QFileInfo(infoPath).dir().filePath(QStringLiteral("TestEndpoints.json"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString name = QJsonDocument::fromJson(file.read(64 * 1024)).object().value(QStringLiteral("certificateAuthority")).toString();
    if (name.isEmpty())
        return {};
    return withLoopbackAuthority(QSslCertificate::fromPath(QFileInfo(path).dir().filePath(name), QSsl::Pem));
#else
    Q_UNUSED(infoPath);
    return {};
#endif
}

EndpointTrust EndpointTrust::withLoopbackAuthority(QList<QSslCertificate> authority)
{
    EndpointTrust trust;
    trust.m_loopbackAuthority = std::move(authority);
    return trust;
}

NetworkEndpoint EndpointTrust::endpointFor(const QUrl& url) const
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    if (isLoopbackHost(url) && !m_loopbackAuthority.isEmpty())
        return {origin, m_loopbackAuthority};
    return {origin, {}, true};
}

} // namespace quillvane

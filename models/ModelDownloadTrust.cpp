#include "models/ModelDownloadTrust.h"

#include "core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillvane {

namespace {

bool isLoopback(const QUrl& address)
{
    const QString host = address.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1") || host == QStringLiteral("localhost");
}

} // namespace

QList<QSslCertificate> modelDownloadAuthorities(const Bundle& bundle, const QUrl& baseAddress)
{
#ifdef QUILLVANE_TEST_ENDPOINTS
    return testAuthoritiesFrom(QFileInfo(bundle.infoPath()).dir().filePath(QStringLiteral("TestEndpoints.json")),
                               baseAddress);
#else
    Q_UNUSED(bundle);
    Q_UNUSED(baseAddress);
    return {};
#endif
}

QList<QSslCertificate> testAuthoritiesFrom(const QString& endpointsFile, const QUrl& baseAddress)
{
    if (!isLoopback(baseAddress))
        return {};
    QFile file(endpointsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString authority = QJsonDocument::fromJson(file.read(64 * 1024)).object()
                                  .value(QStringLiteral("certificateAuthority")).toString();
    if (authority.isEmpty())
        return {};
    return QSslCertificate::fromPath(QFileInfo(endpointsFile).dir().filePath(authority), QSsl::Pem);
}

} // namespace quillvane

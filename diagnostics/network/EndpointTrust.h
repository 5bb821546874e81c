#pragma once

#include "diagnostics/network/NetworkSession.h"

namespace quillvane {

// Whom a client trusts at an origin it learns at run time (an update feed's address from
// Info.json, a download the feed names): the system's certificate store. A build
// configured with QUILLVANE_TEST_ENDPOINTS instead trusts, at loopback origins only, the
// "certificateAuthority" of TestEndpoints.json beside Info.json.
class EndpointTrust {
public:
    static EndpointTrust forBuild(const QString& infoPath);
    static EndpointTrust systemOnly() { return {}; }
    // For tests of the clients: this authority at loopback origins.
    static EndpointTrust withLoopbackAuthority(QList<QSslCertificate> authority);

    // The endpoint of url's scheme, host and port.
    NetworkEndpoint endpointFor(const QUrl& url) const;

private:
    QList<QSslCertificate> m_loopbackAuthority;
};

bool isLoopbackHost(const QUrl& url);

} // namespace quillvane

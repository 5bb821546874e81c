#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace quillvane {

class Bundle;

// The certificate authorities model downloads trust: none named, so the system's store.
// A build configured with QUILLVANE_TEST_ENDPOINTS trusts instead the test authority
// that TestEndpoints.json beside Info.json names ("certificateAuthority", a PEM file
// relative to it), and only for a base address on a loopback host.
QList<QSslCertificate> modelDownloadAuthorities(const Bundle& bundle, const QUrl& baseAddress);

// The reading of that file; empty when it is absent or names no certificate.
QList<QSslCertificate> testAuthoritiesFrom(const QString& endpointsFile, const QUrl& baseAddress);

} // namespace quillvane

#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quillvane {

// Ed25519 as OpenSSL does it: one call over the whole message (the scheme hashes the
// message twice, so it cannot be fed in pieces). The only OpenSSL use of the updater.
constexpr qsizetype ed25519PublicKeyBytes = 32;
constexpr qsizetype ed25519SignatureBytes = 64;

// False for a key or signature of the wrong size as for a signature that does not verify.
[[nodiscard]] bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

} // namespace quillvane

#include "updates/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace quillvane {

bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != ed25519PublicKeyBytes || signature.size() != ed25519SignatureBytes)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // An empty message still needs a valid pointer.
    static const unsigned char nothing = 0;
    const auto* bytes = message.isEmpty() ? &nothing : reinterpret_cast<const unsigned char*>(message.data());
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), bytes, size_t(message.size()))
        == 1;
}

} // namespace quillvane

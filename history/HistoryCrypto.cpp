#include "history/HistoryCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace quillvane {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned char* bytesOf(QByteArray& array)
{
    return reinterpret_cast<unsigned char*>(array.data());
}

// EVP takes int lengths; larger inputs go through in pieces.
constexpr qsizetype maximumPiece = 1 << 30;

bool addAssociatedData(EVP_CIPHER_CTX* context, QByteArrayView data, bool encrypting)
{
    for (qsizetype offset = 0; offset < data.size(); offset += maximumPiece) {
        const int length = int(std::min(maximumPiece, data.size() - offset));
        int written = 0;
        const int ok = encrypting
            ? EVP_EncryptUpdate(context, nullptr, &written, bytesOf(data) + offset, length)
            : EVP_DecryptUpdate(context, nullptr, &written, bytesOf(data) + offset, length);
        if (ok != 1)
            return false;
    }
    return true;
}

// GCM is a stream mode: every update writes exactly as many bytes as it reads.
bool transform(EVP_CIPHER_CTX* context, QByteArrayView input, QByteArray& output, bool encrypting)
{
    output.resize(input.size());
    for (qsizetype offset = 0; offset < input.size(); offset += maximumPiece) {
        const int length = int(std::min(maximumPiece, input.size() - offset));
        int written = 0;
        const int ok = encrypting
            ? EVP_EncryptUpdate(context, bytesOf(output) + offset, &written, bytesOf(input) + offset, length)
            : EVP_DecryptUpdate(context, bytesOf(output) + offset, &written, bytesOf(input) + offset, length);
        if (ok != 1 || written != length)
            return false;
    }
    return true;
}

} // namespace

std::optional<SymmetricKey> SymmetricKey::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() != symmetricKeySize)
        return std::nullopt;
    SymmetricKey key;
    std::copy(bytes.begin(), bytes.end(), key.m_bytes.begin());
    return key;
}

std::optional<SymmetricKey> SymmetricKey::generate()
{
    SymmetricKey key;
    if (RAND_bytes(key.m_bytes.data(), int(key.m_bytes.size())) != 1)
        return std::nullopt;
    return key;
}

SymmetricKey::~SymmetricKey()
{
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    return CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), m_bytes.size()) == 0;
}

namespace crypto {

std::optional<QByteArray> randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytesOf(bytes), int(count)) != 1)
        return std::nullopt;
    return bytes;
}

std::optional<SealedBox> seal(const SymmetricKey& key, QByteArrayView plaintext, QByteArrayView associatedData)
{
    const auto nonce = randomBytes(aesGcmNonceSize);
    if (!nonce)
        return std::nullopt;
    return seal(key, plaintext, associatedData, *nonce);
}

std::optional<SealedBox> seal(const SymmetricKey& key, QByteArrayView plaintext, QByteArrayView associatedData,
                              QByteArrayView nonce)
{
    auto context = newContext();
    if (!context || nonce.size() != aesGcmNonceSize
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(nonce)) != 1)
        return std::nullopt;
    SealedBox box{nonce.toByteArray(), {}, QByteArray(aesGcmTagSize, Qt::Uninitialized)};
    int finalLength = 0;
    if (!addAssociatedData(context.get(), associatedData, true)
        || !transform(context.get(), plaintext, box.ciphertext, true)
        || EVP_EncryptFinal_ex(context.get(), nullptr, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(aesGcmTagSize), box.tag.data()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> open(const SymmetricKey& key, const SealedBox& box, QByteArrayView associatedData)
{
    auto context = newContext();
    if (!context || box.nonce.size() != aesGcmNonceSize || box.tag.size() != aesGcmTagSize
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                              reinterpret_cast<const unsigned char*>(box.nonce.constData())) != 1)
        return std::nullopt;
    QByteArray plaintext;
    QByteArray tag = box.tag; // OpenSSL's setter takes a mutable pointer
    int finalLength = 0;
    const bool authentic = addAssociatedData(context.get(), associatedData, false)
        && transform(context.get(), box.ciphertext, plaintext, false)
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(aesGcmTagSize), tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), nullptr, &finalLength) == 1;
    if (!authentic) {
        wipe(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

QByteArray combined(const SealedBox& box)
{
    QByteArray bytes;
    bytes.reserve(box.nonce.size() + box.ciphertext.size() + box.tag.size());
    bytes.append(box.nonce).append(box.ciphertext).append(box.tag);
    return bytes;
}

std::optional<SealedBox> splitCombined(QByteArrayView bytes)
{
    if (bytes.size() < aesGcmNonceSize + aesGcmTagSize)
        return std::nullopt;
    return SealedBox{
        bytes.first(aesGcmNonceSize).toByteArray(),
        bytes.sliced(aesGcmNonceSize, bytes.size() - aesGcmNonceSize - aesGcmTagSize).toByteArray(),
        bytes.last(aesGcmTagSize).toByteArray(),
    };
}

void wipe(QByteArray& bytes)
{
    // A shared buffer is still in use by its other holder, and writing would only
    // wipe a fresh copy; that holder wipes it in turn.
    if (bytes.isDetached())
        wipe(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void wipe(void* bytes, std::size_t count)
{
    if (count > 0)
        OPENSSL_cleanse(bytes, count);
}

} // namespace crypto
} // namespace quillvane

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

// The only place the history calls OpenSSL: AES-256-GCM, random bytes, wiping.
namespace quillvane {

inline constexpr qsizetype symmetricKeySize = 32;
inline constexpr qsizetype aesGcmNonceSize = 12;
inline constexpr qsizetype aesGcmTagSize = 16;

// A 256-bit AES key. Every copy wipes its bytes when it goes.
class SymmetricKey {
public:
    // None unless exactly 32 bytes are given.
    [[nodiscard]] static std::optional<SymmetricKey> fromBytes(QByteArrayView bytes);
    // None when the random generator fails.
    [[nodiscard]] static std::optional<SymmetricKey> generate();

    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey& operator=(const SymmetricKey& other) = default;
    ~SymmetricKey();

    const unsigned char* data() const { return m_bytes.data(); }
    QByteArrayView bytes() const { return {m_bytes.data(), symmetricKeySize}; }
    bool operator==(const SymmetricKey& other) const;

private:
    SymmetricKey() = default;
    std::array<unsigned char, symmetricKeySize> m_bytes{};
};

// One AES-GCM sealed message: a 12-byte nonce, the ciphertext and a 16-byte tag.
struct SealedBox {
    QByteArray nonce;
    QByteArray ciphertext;
    QByteArray tag;
};

namespace crypto {

[[nodiscard]] std::optional<QByteArray> randomBytes(qsizetype count);

// Seals under a fresh random nonce; none when the nonce or the cipher fails.
[[nodiscard]] std::optional<SealedBox> seal(const SymmetricKey& key, QByteArrayView plaintext,
                                            QByteArrayView associatedData = {});
// Seals under the given 12-byte nonce. Reusing a nonce with the same key breaks GCM;
// only published vectors call this directly.
[[nodiscard]] std::optional<SealedBox> seal(const SymmetricKey& key, QByteArrayView plaintext,
                                            QByteArrayView associatedData, QByteArrayView nonce);
// The plaintext, or none when the box does not authenticate under key and data.
[[nodiscard]] std::optional<QByteArray> open(const SymmetricKey& key, const SealedBox& box,
                                             QByteArrayView associatedData = {});

// The combined representation: nonce, ciphertext, tag, back to back.
[[nodiscard]] QByteArray combined(const SealedBox& box);
// None when the bytes are shorter than a nonce and a tag.
[[nodiscard]] std::optional<SealedBox> splitCombined(QByteArrayView bytes);

// Overwrites the bytes in a way the optimiser keeps.
void wipe(QByteArray& bytes);
void wipe(void* bytes, std::size_t count);

} // namespace crypto
} // namespace quillvane

#include "history/HistoryCrypto.h"
#include "tests/history/HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace quillvane {
namespace {

using test::fromHex;

struct GcmVector {
    const char* name;
    const char* key;
    const char* nonce;
    const char* associatedData;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
};

// The AES-256 cases (13 to 16) of the test vectors published with GCM.
constexpr GcmVector publishedVectors[] = {
    {"case 13: empty", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14: one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 15: four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"case 16: associated data, partial block", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(HistoryCrypto, SealsAndOpensThePublishedVectors)
{
    for (const GcmVector& vector : publishedVectors) {
        SCOPED_TRACE(vector.name);
        const auto key = SymmetricKey::fromBytes(fromHex(vector.key));
        ASSERT_TRUE(key);
        const auto box = crypto::seal(*key, fromHex(vector.plaintext), fromHex(vector.associatedData),
                                      fromHex(vector.nonce));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->ciphertext.toHex(), QByteArray(vector.ciphertext));
        EXPECT_EQ(box->tag.toHex(), QByteArray(vector.tag));

        const SealedBox published{fromHex(vector.nonce), fromHex(vector.ciphertext), fromHex(vector.tag)};
        EXPECT_EQ(crypto::open(*key, published, fromHex(vector.associatedData)), fromHex(vector.plaintext));
    }
}

TEST(HistoryCrypto, RefusesEveryChangedByteAndOtherAssociatedData)
{
    const GcmVector& vector = publishedVectors[3];
    const auto key = *SymmetricKey::fromBytes(fromHex(vector.key));
    const QByteArray associated = fromHex(vector.associatedData);
    const QByteArray container = fromHex(vector.nonce) + fromHex(vector.ciphertext) + fromHex(vector.tag);
    for (qsizetype position = 0; position < container.size(); ++position) {
        QByteArray changed = container;
        changed[position] = char(changed[position] ^ 0x01);
        EXPECT_FALSE(crypto::open(key, *crypto::splitCombined(changed), associated)) << "byte " << position;
    }
    EXPECT_FALSE(crypto::open(key, *crypto::splitCombined(container), associated.chopped(1)));
    EXPECT_FALSE(crypto::open(test::testKey(), *crypto::splitCombined(container), associated));
}

TEST(HistoryCrypto, FreshNoncesMakeEverySealDifferent)
{
    const SymmetricKey key = test::testKey();
    const auto first = crypto::seal(key, "same words");
    const auto second = crypto::seal(key, "same words");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(crypto::combined(*first), crypto::combined(*second));
    EXPECT_EQ(crypto::open(key, *second), QByteArray("same words"));
}

TEST(HistoryCrypto, CombinedFormNeedsNonceAndTag)
{
    EXPECT_FALSE(crypto::splitCombined(QByteArray(27, 'x')));
    const auto smallest = crypto::splitCombined(QByteArray(28, 'x'));
    ASSERT_TRUE(smallest);
    EXPECT_EQ(smallest->nonce.size(), 12);
    EXPECT_TRUE(smallest->ciphertext.isEmpty());
    EXPECT_EQ(smallest->tag.size(), 16);
}

TEST(HistoryCrypto, KeysAreExactly32Bytes)
{
    EXPECT_FALSE(SymmetricKey::fromBytes(QByteArray(31, 'k')));
    EXPECT_FALSE(SymmetricKey::fromBytes(QByteArray(33, 'k')));
    const auto generated = SymmetricKey::generate();
    ASSERT_TRUE(generated);
    EXPECT_FALSE(*generated == *SymmetricKey::generate());
}

TEST(HistoryCrypto, WipingASharedBufferLeavesTheOtherHolderItsBytes)
{
    QByteArray secret(32, 's');
    const QByteArray otherHolder = secret;
    crypto::wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(otherHolder, QByteArray(32, 's'));
}

} // namespace
} // namespace quillvane

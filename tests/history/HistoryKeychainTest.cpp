#include "history/HistoryKeychain.h"
#include "tests/history/HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace quillvane {
namespace {

const QString service = QStringLiteral("app.quillvane.tests");
const QString itemName = service + QStringLiteral("/transcript-history-encryption-key");

TEST(HistoryKeychain, AnInjectedKeyNeverTouchesTheSecretStore)
{
    auto store = std::make_shared<test::FakeSecretStore>();
    const HistoryKeychain keychain(test::testKey('i'), store, service);
    for (bool create : {false, true}) {
        const auto key = keychain.key(create);
        ASSERT_TRUE(key);
        EXPECT_EQ(key.value(), test::testKey('i'));
    }
    EXPECT_EQ(store->lookups + store->adds, 0);
}

TEST(HistoryKeychain, CreatesTheKeyOnlyForWritesAndOnlyOnce)
{
    auto store = std::make_shared<test::FakeSecretStore>();
    const HistoryKeychain keychain(std::nullopt, store, service);

    const auto forRead = keychain.key(false);
    ASSERT_FALSE(forRead);
    EXPECT_EQ(forRead.error(), HistoryStorageError::keychain);
    EXPECT_EQ(forRead.error().keychainStatus, -25300);
    EXPECT_EQ(store->adds, 0);

    const auto created = keychain.key(true);
    ASSERT_TRUE(created);
    EXPECT_EQ(store->items.value(itemName), created.value().bytes().toByteArray());

    const auto found = keychain.key(true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.value(), created.value());
    EXPECT_EQ(keychain.key(false).value(), created.value());
    EXPECT_EQ(store->adds, 1);
}

TEST(HistoryKeychain, PassesSecretStoreFailuresOnUntranslated)
{
    const struct {
        const char* name;
        std::optional<qint32> lookupFailure;
        std::optional<qint32> addFailure;
        std::optional<QByteArray> storedValue;
        bool create;
        qint32 expectedStatus;
    } cases[] = {
        {"service unreachable on read", -25291, std::nullopt, std::nullopt, false, -25291},
        {"service unreachable on write", -25291, std::nullopt, std::nullopt, true, -25291},
        {"locked", -25308, std::nullopt, std::nullopt, true, -25308},
        {"adding refused", std::nullopt, -25293, std::nullopt, true, -25293},
        {"item of the wrong length", std::nullopt, std::nullopt, QByteArray(16, 'x'), true, 0},
    };
    for (const auto& testCase : cases) {
        auto store = std::make_shared<test::FakeSecretStore>();
        store->lookupFailure = testCase.lookupFailure;
        store->addFailure = testCase.addFailure;
        if (testCase.storedValue)
            store->items.insert(itemName, *testCase.storedValue);
        const auto key = HistoryKeychain(std::nullopt, store, service).key(testCase.create);
        ASSERT_FALSE(key) << testCase.name;
        EXPECT_EQ(key.error(), HistoryStorageError::keychain) << testCase.name;
        EXPECT_EQ(key.error().keychainStatus, testCase.expectedStatus) << testCase.name;
    }
}

} // namespace
} // namespace quillvane

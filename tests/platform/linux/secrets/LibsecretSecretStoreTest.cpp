#include <libsecret/secret.h>

#include "platform/linux/secrets/LibsecretSecretStore.h"
#include "tests/history/HistoryStoreFixture.h"
#include "tests/support/KeyringControl.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// libsecret's item search leaks 8 bytes of GIO initialisation data per item it returns.
// GLib has no frame pointers, so the sanitizer needs the slow unwinder to see that.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:secret_item_new_for_dbus_path\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace quillvane {
namespace {

// Finds items by the two attributes alone, whatever schema wrote them.
const SecretSchema* attributesOnly()
{
    static const SecretSchema schema = {
        "any",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

const char* const account = "transcript-history-encryption-key";

// The secrets of every item with these attributes, read straight from the service.
QList<QByteArray> itemsFor(const QString& service)
{
    const QByteArray serviceName = service.toUtf8();
    GError* error = nullptr;
    GList* found = secret_password_search_sync(
        attributesOnly(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error, "service", serviceName.constData(), "account", account, nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    QList<QByteArray> secrets;
    for (GList* item = found; item; item = item->next) {
        SecretValue* value = secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(item->data), nullptr, nullptr);
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
        secrets.append(QByteArray(bytes, qsizetype(length)));
        if (value)
            secret_value_unref(value);
    }
    g_list_free_full(found, g_object_unref);
    return secrets;
}

void removeItems(const QString& service)
{
    const QByteArray serviceName = service.toUtf8();
    secret_password_clear_sync(attributesOnly(), nullptr, nullptr, "service", serviceName.constData(), "account",
                               account, nullptr);
}

// Runs against the session's Secret Service. Without a session bus (a plain unit run)
// the cases are skipped; once the test services are promised, a missing keyring fails.
class KeyringTest : public test::HistoryStoreFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "no D-Bus session: run under tools/with-test-services.sh";
        const SecretLookup probe = keyring->findPassword(service, QString::fromLatin1(account));
        ASSERT_EQ(probe.status, secretstatus::itemNotFound) << "the Secret Service is not reachable";
    }

    void TearDown() override { removeItems(service); }

    std::unique_ptr<TranscriptHistoryStore> openKeyringStore()
    {
        HistoryStoreEnvironment environment;
        environment.storageDirectory = historyDirectory();
        environment.secretStore = keyring;
        environment.keyService = service;
        environment.clock = clock;
        return std::make_unique<TranscriptHistoryStore>(defaults, environment);
    }

    // The store reads its key without blocking; this waits until it has an answer.
    static void waitUntilOpened(const TranscriptHistoryStore& store)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return store.isUsable() || store.isLocked() || !store.errorMessage().isEmpty(); }, 10000));
    }

    const QString service = QStringLiteral("app.quillvane.tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<LibsecretSecretStore> keyring = std::make_shared<LibsecretSecretStore>();
};

TEST_F(KeyringTest, AddsFindsAndNeverReplacesAnItem)
{
    QByteArray secret(32, '\0');
    for (int index = 0; index < secret.size(); ++index)
        secret[index] = char(index * 37 + 200); // zero and high bytes pass through unchanged
    EXPECT_EQ(keyring->addPassword(service, QString::fromLatin1(account), secret), secretstatus::success);

    const SecretLookup found = keyring->findPassword(service, QString::fromLatin1(account));
    EXPECT_EQ(found.status, secretstatus::success);
    EXPECT_EQ(found.data, secret);

    EXPECT_EQ(keyring->addPassword(service, QString::fromLatin1(account), QByteArray(32, 'x')),
              secretstatus::duplicateItem);
    EXPECT_EQ(itemsFor(service), QList<QByteArray>{secret});
    EXPECT_EQ(keyring->findPassword(service, QStringLiteral("another account")).status, secretstatus::itemNotFound);
}

TEST_F(KeyringTest, TheFirstWriteCreatesExactlyOneKeyThatOpensTheFile)
{
    auto store = openKeyringStore();
    ASSERT_TRUE(store->isUsable());
    EXPECT_TRUE(itemsFor(service).isEmpty()) << "loading an empty history creates no key";

    ASSERT_TRUE(store->saveTranscript(QStringLiteral("kept in the keyring's care"), TranscriptSource::pushToTalk));
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("second"), TranscriptSource::pushToTalk));
    const QList<QByteArray> items = itemsFor(service);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().size(), 32);
    const auto json = test::independent::openContainer(items.first(), test::readBytes(transcriptFile()));
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->contains("kept in the keyring's care"));

    const QList<SavedTranscript> saved = store->transcripts();
    store.reset();
    store = openKeyringStore();
    waitUntilOpened(*store);
    EXPECT_TRUE(store->isUsable());
    EXPECT_EQ(store->transcripts(), saved);
}

TEST_F(KeyringTest, ARemovedKeyLeavesTheHistoryUnreadableButUntouched)
{
    auto store = openKeyringStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("words"), TranscriptSource::pushToTalk));
    store.reset();
    const QByteArray file = test::readBytes(transcriptFile());
    removeItems(service);

    HistoryKeychain keychain(std::nullopt, keyring, service);
    const auto key = keychain.key(false);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().keychainStatus, -25300);

    store = openKeyringStore();
    waitUntilOpened(*store);
    EXPECT_FALSE(store->isUsable());
    EXPECT_EQ(store->errorMessage(), localized("history.load_failed"));
    EXPECT_EQ(test::readBytes(transcriptFile()), file);
    EXPECT_TRUE(itemsFor(service).isEmpty()) << "no new key replaces the lost one";
}

// The login collection locked, as after a start without the login password or a lock
// from the desktop: nothing waits for the keyring or asks for its password, and the
// unlock, from wherever it comes, brings the history in.
class LockedKeyringTest : public KeyringTest {
protected:
    void lock() { ASSERT_EQ(test::lockLoginCollection(), QString()); }
    void TearDown() override
    {
        if (test::isLoginCollectionLocked()) {
            EXPECT_EQ(test::unlockLoginCollection(), QString());
        }
        KeyringTest::TearDown();
    }
};

TEST_F(LockedKeyringTest, LookupsAndAddsAnswerAtOnceWithoutAPrompt)
{
    ASSERT_EQ(keyring->addPassword(service, QString::fromLatin1(account), QByteArray(32, 'k')), secretstatus::success);
    lock();
    EXPECT_EQ(keyring->findPassword(service, QString::fromLatin1(account)).status, secretstatus::interactionNotAllowed);
    const SecretLookup later = test::awaitTask(
        keyring->findPasswordAsync(service, QString::fromLatin1(account), SecretPrompt::never));
    EXPECT_EQ(later.status, secretstatus::interactionNotAllowed);
    EXPECT_FALSE(later.data);
    EXPECT_EQ(keyring->addPassword(service + QStringLiteral(".other"), QString::fromLatin1(account), QByteArray(32, 'o')),
              secretstatus::interactionNotAllowed);
}

TEST_F(LockedKeyringTest, TheHistoryOpensLockedAndLoadsOnceTheKeyringIsUnlocked)
{
    auto store = openKeyringStore();
    ASSERT_TRUE(store->saveTranscript(QStringLiteral("kept while locked"), TranscriptSource::pushToTalk));
    const QList<SavedTranscript> saved = store->transcripts();
    store.reset();
    const QByteArray file = test::readBytes(transcriptFile());
    lock();

    store = openKeyringStore();
    QSignalSpy lockChanges(store.get(), &TranscriptHistoryStore::isLockedChanged);
    waitUntilOpened(*store);
    ASSERT_TRUE(store->isLocked());
    EXPECT_FALSE(store->isUsable());
    EXPECT_EQ(store->errorMessage(), localized("history.locked"));
    EXPECT_TRUE(store->transcripts().isEmpty());
    EXPECT_FALSE(store->saveTranscript(QStringLiteral("not now"), TranscriptSource::pushToTalk));
    EXPECT_EQ(test::readBytes(transcriptFile()), file);

    ASSERT_EQ(test::unlockLoginCollection(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->isUsable(); }, 10000));
    EXPECT_FALSE(store->isLocked());
    EXPECT_EQ(lockChanges.count(), 2);
    EXPECT_EQ(store->transcripts(), saved);
    EXPECT_EQ(test::readBytes(transcriptFile()), file);
    EXPECT_EQ(itemsFor(service).size(), 1) << "the locked key was never replaced";
}

} // namespace
} // namespace quillvane

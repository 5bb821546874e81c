#include <libsecret/secret.h>

#include "platform/linux/secrets/LibsecretSecretStore.h"

#include <QCoroFuture>
#include <QDBusConnection>
#include <QPromise>

#include <memory>

namespace quillvane {
namespace {

const SecretSchema* genericPasswordSchema()
{
    static const SecretSchema schema = {
        "app.quillvane.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;
using Items = std::unique_ptr<GList, ItemsDeleter>;

qint32 statusFor(const GError* error)
{
    const bool refused = (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
    return refused ? secretstatus::interactionNotAllowed : secretstatus::serviceNotAvailable;
}

std::unique_ptr<GHashTable, TableDeleter> attributesFor(const QString& service, const QString& account)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    return std::unique_ptr<GHashTable, TableDeleter>(secret_attributes_build(
        genericPasswordSchema(), "service", serviceName.constData(), "account", accountName.constData(), nullptr));
}

// A search that unlocks nothing finds locked items too, without their secrets.
SecretSearchFlags searchFlags(SecretPrompt prompt)
{
    const int flags = SECRET_SEARCH_LOAD_SECRETS | (prompt == SecretPrompt::whenLocked ? SECRET_SEARCH_UNLOCK : 0);
    return SecretSearchFlags(flags);
}

// The secret stays in libsecret's locked memory until it is copied out here.
SecretLookup lookupIn(const GList* items, const GError* error)
{
    if (error)
        return {statusFor(error), std::nullopt};
    if (!items)
        return {secretstatus::itemNotFound, std::nullopt};
    SecretItem* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item))
        return {secretstatus::interactionNotAllowed, std::nullopt};
    const std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(item));
    if (!value)
        return {secretstatus::serviceNotAvailable, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {secretstatus::success, QByteArray(bytes, qsizetype(length))};
}

// Where an asynchronous search delivers its answer; GLib calls back on the thread
// that started the search, the main thread, whose Qt event loop runs GLib's.
struct PendingSearch {
    QPromise<SecretLookup> answer;

    static void finished(GObject*, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<PendingSearch> pending(static_cast<PendingSearch*>(data));
        GError* rawError = nullptr;
        const Items items(secret_service_search_finish(nullptr, result, &rawError));
        const Error error(rawError);
        pending->answer.addResult(lookupIn(items.get(), error.get()));
        pending->answer.finish();
    }
};

} // namespace

LibsecretSecretStore::LibsecretSecretStore(QObject* parent)
    : SecretStore(parent)
    , m_cancellable(g_cancellable_new())
{
    QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.secrets"),
                                          QStringLiteral("/org/freedesktop/secrets"),
                                          QStringLiteral("org.freedesktop.Secret.Service"),
                                          QStringLiteral("CollectionChanged"), this, SLOT(collectionChanged()));
}

LibsecretSecretStore::~LibsecretSecretStore()
{
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
}

void LibsecretSecretStore::collectionChanged()
{
    Q_EMIT lockStateChanged();
}

SecretLookup LibsecretSecretStore::findPassword(const QString& service, const QString& account)
{
    GError* rawError = nullptr;
    const Items items(secret_service_search_sync(nullptr, genericPasswordSchema(), attributesFor(service, account).get(),
                                                 searchFlags(SecretPrompt::never), nullptr, &rawError));
    const Error error(rawError);
    return lookupIn(items.get(), error.get());
}

QCoro::Task<SecretLookup> LibsecretSecretStore::findPasswordAsync(QString service, QString account,
                                                                  SecretPrompt prompt)
{
    auto* pending = new PendingSearch;
    QFuture<SecretLookup> answer = pending->answer.future();
    pending->answer.start();
    secret_service_search(nullptr, genericPasswordSchema(), attributesFor(service, account).get(), searchFlags(prompt),
                          m_cancellable, &PendingSearch::finished, pending);
    co_return co_await answer;
}

qint32 LibsecretSecretStore::addPassword(const QString& service, const QString& account, const QByteArray& secret)
{
    // Adding never replaces an item, and never unlocks a collection to make room.
    const SecretLookup existing = findPassword(service, account);
    if (existing.status != secretstatus::itemNotFound)
        return existing.data ? secretstatus::duplicateItem : existing.status;

    GError* rawError = nullptr;
    const std::unique_ptr<SecretService, ObjectDeleter> secretService(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError));
    Error error(rawError);
    if (error)
        return statusFor(error.get());
    // libsecret 0.20 cannot find the alias without the service given.
    rawError = nullptr;
    const std::unique_ptr<SecretCollection, ObjectDeleter> collection(secret_collection_for_alias_sync(
        secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
    error.reset(rawError);
    if (error)
        return statusFor(error.get());
    if (!collection)
        return secretstatus::serviceNotAvailable;
    if (secret_collection_get_locked(collection.get()))
        return secretstatus::interactionNotAllowed;

    const std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream"));
    rawError = nullptr;
    const std::unique_ptr<SecretItem, ObjectDeleter> item(secret_item_create_sync(
        collection.get(), genericPasswordSchema(), attributesFor(service, account).get(),
        "Quillvane transcript history key", value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &rawError));
    error.reset(rawError);
    if (error)
        return statusFor(error.get());
    return item ? secretstatus::success : secretstatus::serviceNotAvailable;
}

} // namespace quillvane

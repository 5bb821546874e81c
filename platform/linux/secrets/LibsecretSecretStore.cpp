#include <libsecret/secret.h>

#include "platform/linux/secrets/LibsecretSecretStore.h"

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

qint32 statusFor(const GError* error)
{
    const bool refused = (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
    return refused ? secretstatus::interactionNotAllowed : secretstatus::serviceNotAvailable;
}

struct Found {
    qint32 status;
    std::unique_ptr<SecretValue, ValueDeleter> value; // set exactly when status is success
};

// The value stays in libsecret's locked memory until a caller copies it out.
Found lookup(const QString& service, const QString& account)
{
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    GError* rawError = nullptr;
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_password_lookup_binary_sync(genericPasswordSchema(), nullptr, &rawError, "service",
                                           serviceName.constData(), "account", accountName.constData(), nullptr));
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (error)
        return {statusFor(error.get()), nullptr};
    if (!value)
        return {secretstatus::itemNotFound, nullptr};
    return {secretstatus::success, std::move(value)};
}

} // namespace

SecretLookup LibsecretSecretStore::findPassword(const QString& service, const QString& account)
{
    const auto [status, value] = lookup(service, account);
    if (!value)
        return {status, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {secretstatus::success, QByteArray(bytes, qsizetype(length))};
}

qint32 LibsecretSecretStore::addPassword(const QString& service, const QString& account, const QByteArray& secret)
{
    // libsecret replaces an item with the same attributes; adding never may.
    const auto [status, existing] = lookup(service, account);
    if (status != secretstatus::itemNotFound)
        return existing ? secretstatus::duplicateItem : status;

    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream"));
    GError* rawError = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, "Quillvane transcript history key", value.get(), nullptr,
        &rawError, "service", serviceName.constData(), "account", accountName.constData(), nullptr);
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (error)
        return statusFor(error.get());
    return stored ? secretstatus::success : secretstatus::serviceNotAvailable;
}

} // namespace quillvane

#include "history/HistoryKeychain.h"

namespace quillvane {

HistoryKeychain::HistoryKeychain(std::optional<SymmetricKey> injectedKey, std::shared_ptr<SecretStore> secretStore,
                                 QString service)
    : m_key(std::move(injectedKey))
    , m_secretStore(std::move(secretStore))
    , m_service(std::move(service))
{
    Q_ASSERT(m_key || m_secretStore);
}

HistoryResult<SymmetricKey> HistoryKeychain::key(bool create) const
{
    if (m_key)
        return *m_key;
    SecretLookup lookup = m_secretStore->findPassword(m_service, QString::fromLatin1(account));
    if (lookup.status == secretstatus::itemNotFound && create)
        return createKey();
    return accept(std::move(lookup));
}

QCoro::Task<HistoryStatus> HistoryKeychain::load(SecretPrompt prompt) const
{
    if (m_key)
        co_return HistoryStatus();
    auto lookingUp = m_secretStore->findPasswordAsync(m_service, QString::fromLatin1(account), prompt);
    SecretLookup lookup = co_await lookingUp;
    const HistoryResult<SymmetricKey> key = accept(std::move(lookup));
    if (!key)
        co_return key.error();
    co_return HistoryStatus();
}

HistoryResult<SymmetricKey> HistoryKeychain::accept(SecretLookup lookup) const
{
    if (lookup.status != secretstatus::success || !lookup.data)
        return HistoryError::keychain(lookup.status);
    auto key = SymmetricKey::fromBytes(*lookup.data);
    crypto::wipe(*lookup.data);
    // An item of another length cannot be the key: it is treated like one without data.
    if (!key)
        return HistoryError::keychain(lookup.status);
    m_key = *key;
    return *key;
}

HistoryResult<SymmetricKey> HistoryKeychain::createKey() const
{
    auto key = SymmetricKey::generate();
    if (!key)
        return HistoryError::storage(HistoryStorageError::encryptionFailed);
    QByteArray secret = key->bytes().toByteArray();
    const qint32 status = m_secretStore->addPassword(m_service, QString::fromLatin1(account), secret);
    crypto::wipe(secret);
    if (status != secretstatus::success)
        return HistoryError::keychain(status);
    m_key = *key;
    return *key;
}

} // namespace quillvane

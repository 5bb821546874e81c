#include "history/HistoryKeychain.h"

namespace quillvane {

HistoryKeychain::HistoryKeychain(std::optional<SymmetricKey> injectedKey, std::shared_ptr<SecretStore> secretStore,
                                 QString service)
    : m_injectedKey(std::move(injectedKey))
    , m_secretStore(std::move(secretStore))
    , m_service(std::move(service))
{
    Q_ASSERT(m_injectedKey || m_secretStore);
}

HistoryResult<SymmetricKey> HistoryKeychain::key(bool create) const
{
    if (m_injectedKey)
        return *m_injectedKey;
    SecretLookup lookup = m_secretStore->findPassword(m_service, QString::fromLatin1(account));
    if (lookup.status == secretstatus::success && lookup.data) {
        auto key = SymmetricKey::fromBytes(*lookup.data);
        crypto::wipe(*lookup.data);
        // An item of another length cannot be the key: it is treated like one without data.
        if (!key)
            return HistoryError::keychain(lookup.status);
        return *key;
    }
    if (lookup.status == secretstatus::itemNotFound && create)
        return createKey();
    return HistoryError::keychain(lookup.status);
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
    return *key;
}

} // namespace quillvane

#pragma once

#include "history/HistoryCrypto.h"
#include "history/HistoryError.h"
#include "history/SecretStore.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quillvane {

// The one history key, from the key handed in at construction or from the user's
// secret store, created there on the first write. Once read or created the key is kept
// for the life of the keychain, so that later reads and writes never wait for the
// secret store.
class HistoryKeychain {
public:
    static constexpr const char* account = "transcript-history-encryption-key";

    // An injected key replaces the secret store entirely; without one, secretStore
    // must be set and service names the item (the application identifier).
    HistoryKeychain(std::optional<SymmetricKey> injectedKey, std::shared_ptr<SecretStore> secretStore,
                    QString service);

    // create is true for every write and false for every read. Asks the secret store,
    // blocking and never prompting, only while no key is known.
    [[nodiscard]] HistoryResult<SymmetricKey> key(bool create) const;
    // Reads the key from the secret store without blocking, and keeps it; creates none.
    [[nodiscard]] QCoro::Task<HistoryStatus> load(SecretPrompt prompt) const;

    // None with an injected key.
    SecretStore* secretStore() const { return m_secretStore.get(); }

private:
    [[nodiscard]] HistoryResult<SymmetricKey> accept(SecretLookup lookup) const;
    [[nodiscard]] HistoryResult<SymmetricKey> createKey() const;

    mutable std::optional<SymmetricKey> m_key;
    std::shared_ptr<SecretStore> m_secretStore;
    QString m_service;
};

} // namespace quillvane

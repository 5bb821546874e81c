#pragma once

#include "history/HistoryCrypto.h"
#include "history/HistoryError.h"
#include "history/SecretStore.h"

#include <memory>
#include <optional>

namespace quillvane {

// The one history key, from the key handed in at construction or from the user's
// secret store, created there on the first write.
class HistoryKeychain {
public:
    static constexpr const char* account = "transcript-history-encryption-key";

    // An injected key replaces the secret store entirely; without one, secretStore
    // must be set and service names the item (the application identifier).
    HistoryKeychain(std::optional<SymmetricKey> injectedKey, std::shared_ptr<SecretStore> secretStore,
                    QString service);

    // create is true for every write and false for every read.
    [[nodiscard]] HistoryResult<SymmetricKey> key(bool create) const;

private:
    [[nodiscard]] HistoryResult<SymmetricKey> createKey() const;

    std::optional<SymmetricKey> m_injectedKey;
    std::shared_ptr<SecretStore> m_secretStore;
    QString m_service;
};

} // namespace quillvane

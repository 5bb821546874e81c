#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillvane {

// Status values of the user's secret store, with the meanings the history relies on.
namespace secretstatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 duplicateItem = -25299;
inline constexpr qint32 serviceNotAvailable = -25291; // no store reachable, or it failed
inline constexpr qint32 interactionNotAllowed = -25308; // locked, and unlocking was refused
} // namespace secretstatus

struct SecretLookup {
    qint32 status = secretstatus::itemNotFound;
    std::optional<QByteArray> data; // the secret, when status is success
};

// One generic-password item per (service, account) in the user's secret store.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    [[nodiscard]] virtual SecretLookup findPassword(const QString& service, const QString& account) = 0;
    // Adds a new item; an existing item is never replaced (duplicateItem).
    [[nodiscard]] virtual qint32 addPassword(const QString& service, const QString& account,
                                             const QByteArray& secret) = 0;
};

} // namespace quillvane

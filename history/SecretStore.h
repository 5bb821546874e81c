#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quillvane {

// Status values of the user's secret store, with the meanings the history relies on.
namespace secretstatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 duplicateItem = -25299;
inline constexpr qint32 serviceNotAvailable = -25291; // no store reachable, or it failed
inline constexpr qint32 interactionNotAllowed = -25308; // locked, and unlocking was not asked or refused
} // namespace secretstatus

struct SecretLookup {
    qint32 status = secretstatus::itemNotFound;
    std::optional<QByteArray> data; // the secret, when status is success
};

// Whether a lookup may ask the user to unlock the store.
enum class SecretPrompt { never, whenLocked };

// One generic-password item per (service, account) in the user's secret store. The
// store is a process of its own that may be locked, show an unlock prompt, or never
// answer; only the asynchronous lookup may ask the user, and only when told to.
class SecretStore : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Blocks for one round trip to the store; an item in a locked collection gives
    // interactionNotAllowed.
    [[nodiscard]] virtual SecretLookup findPassword(const QString& service, const QString& account) = 0;
    // Adds a new item to the default collection; an existing item is never replaced
    // (duplicateItem), and a locked collection gives interactionNotAllowed. Blocks for
    // a few round trips.
    [[nodiscard]] virtual qint32 addPassword(const QString& service, const QString& account,
                                             const QByteArray& secret) = 0;
    // Without blocking. With SecretPrompt::whenLocked a locked item is unlocked through
    // the store's own prompt, and the answer waits for the user, perhaps for ever. The
    // names are taken by value: they must outlive the caller's statement.
    [[nodiscard]] virtual QCoro::Task<SecretLookup> findPasswordAsync(QString service, QString account,
                                                                      SecretPrompt prompt) = 0;

Q_SIGNALS:
    // A collection was locked or unlocked, here or by another program.
    void lockStateChanged();
};

} // namespace quillvane

#pragma once

#include "history/SecretStore.h"

typedef struct _GCancellable GCancellable;

namespace quillvane {

// Generic-password items in the Secret Service (GNOME Keyring, KWallet, KeePassXC),
// found by the attributes "service" and "account" and holding the secret as raw bytes;
// new items go to the default collection. Nothing here shows the service's unlock
// prompt except an asynchronous lookup told it may. Lock changes are followed through
// the service's CollectionChanged signal on the session bus.
class LibsecretSecretStore final : public SecretStore {
    Q_OBJECT

public:
    explicit LibsecretSecretStore(QObject* parent = nullptr);
    // Cancels the lookups still waiting for the service.
    ~LibsecretSecretStore() override;

    SecretLookup findPassword(const QString& service, const QString& account) override;
    qint32 addPassword(const QString& service, const QString& account, const QByteArray& secret) override;
    QCoro::Task<SecretLookup> findPasswordAsync(QString service, QString account, SecretPrompt prompt) override;

private Q_SLOTS:
    void collectionChanged();

private:
    GCancellable* m_cancellable;
};

} // namespace quillvane

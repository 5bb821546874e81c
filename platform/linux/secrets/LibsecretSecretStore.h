#pragma once

#include "history/SecretStore.h"

namespace quillvane {

// Generic-password items in the Secret Service's default collection, found by the
// attributes "service" and "account" and holding the secret as raw bytes. Calls block
// until the service answers.
class LibsecretSecretStore final : public SecretStore {
public:
    SecretLookup findPassword(const QString& service, const QString& account) override;
    qint32 addPassword(const QString& service, const QString& account, const QByteArray& secret) override;
};

} // namespace quillvane

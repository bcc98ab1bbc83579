#pragma once

#include "SecretStore.h"

namespace platform {

// Secrets kept through QtKeychain: the Secret Service over D-Bus on Linux, the Credential Manager on
// Windows. It never falls back to a plain file by itself; the caller decides what to do instead.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    QCoro::Task<SecretRead> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
};

} // namespace platform

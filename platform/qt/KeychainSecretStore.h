#pragma once

#include "SecretStore.h"

#include <chrono>

namespace QKeychain {
class Job;
}

namespace platform {

// Secrets kept through QtKeychain: the Secret Service over D-Bus on Linux, the Credential Manager on
// Windows. It never falls back to a plain file by itself; the caller decides what to do instead.
// Once the store has failed to answer (none installed, locked with nobody to unlock it, refused),
// it is not asked again in this run, so later calls do not wait for it.
class KeychainSecretStore : public SecretStore {
public:
    // A store that asks the user to unlock it may take a while; one that never answers is unreachable.
    static constexpr std::chrono::milliseconds defaultLimit{30000};

    explicit KeychainSecretStore(QString service, std::chrono::milliseconds limit = defaultLimit);

    QCoro::Task<SecretRead> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    // Starts the job and waits for it; false when the store did not answer within the limit. The
    // job is owned by the caller, who abandons it in that case.
    QCoro::Task<bool> finished(QKeychain::Job *job);
    // Remembers a store that cannot be used; true when the job's result is the store's answer.
    bool storeAnswered(const QKeychain::Job &job);

    QString m_service;
    std::chrono::milliseconds m_limit;
    bool m_unreachable = false;
};

} // namespace platform

#pragma once

#include "SecretStore.h"

#include <chrono>
#include <functional>

namespace QKeychain {
class Job;
}

namespace platform {

// Secrets kept through QtKeychain: the Secret Service over D-Bus on Linux, the Credential Manager on
// Windows. It never falls back to a plain file by itself; the caller decides what to do instead.
// Whether the system has a store at all is asked once (storeExists); once the store has refused
// or failed to answer, it is not asked again in this run, so later calls do not wait for it.
class KeychainSecretStore : public SecretStore {
public:
    // A store that asks the user to unlock it may take a while; one that never answers has failed.
    static constexpr std::chrono::milliseconds kDefaultLimit{30000};

    // Tells whether this system has a secret store at all (it may still fail when asked).
    using StoreProbe = std::function<QCoro::Task<bool>()>;

    explicit KeychainSecretStore(QString service, std::chrono::milliseconds limit = kDefaultLimit,
                                 StoreProbe storeExists = defaultProbe());

    // Linux: a Secret Service (or KWallet) owns its name on the session bus or can be started
    // there. Windows: the Credential Manager is always there.
    static StoreProbe defaultProbe();

    QCoro::Task<SecretRead> read(QString key) override;
    QCoro::Task<SecretStatus> write(QString key, QString value) override;
    QCoro::Task<SecretStatus> remove(QString key) override;

private:
    // Done, or why the store cannot be used now.
    QCoro::Task<SecretStatus> usable();
    // Starts the job and waits for it; false when the store did not answer within the limit. The
    // job is owned by the caller, who abandons it in that case.
    QCoro::Task<bool> finished(QKeychain::Job *job);
    // The job's outcome; remembers a store that cannot be used.
    SecretStatus outcome(const QKeychain::Job &job);

    QString m_service;
    std::chrono::milliseconds m_limit;
    StoreProbe m_storeExists;
    std::optional<bool> m_exists;
    bool m_gaveUp = false;
};

} // namespace platform

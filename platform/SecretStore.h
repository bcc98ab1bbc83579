#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// How a secret store answered.
enum class SecretStatus {
    Done,     // the store did what was asked (a read may still have found nothing)
    NoStore,  // this system has no secret store at all
    Failed,   // there is a store, but it refused, failed or did not answer in time
};

struct SecretRead {
    SecretStatus status = SecretStatus::Failed;
    std::optional<QString> value; // nothing when the store has no such entry
};

// The system's store for credentials (Secret Service on Linux, Credential Manager on Windows).
// Every operation completes; the caller decides what to do when the store is missing or failed.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretRead> read(QString key) = 0;
    // Done when the store now holds the value.
    virtual QCoro::Task<SecretStatus> write(QString key, QString value) = 0;
    // Done when the store holds no entry under key any more (also when it never had one).
    virtual QCoro::Task<SecretStatus> remove(QString key) = 0;
};

using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>()>;

const char *toString(SecretStatus status);

} // namespace platform

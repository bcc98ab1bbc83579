#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct SecretRead {
    bool reachable = false;         // false: no secret store could be asked
    std::optional<QString> value;   // nothing when the store has no such entry
};

// The system's store for credentials (Secret Service on Linux, Credential Manager on Windows).
// Every operation completes; reachable/false tells the caller to keep the value elsewhere.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretRead> read(QString key) = 0;
    // True when the store now holds the value.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when the store holds no entry under key any more (also when it never had one).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>()>;

} // namespace platform

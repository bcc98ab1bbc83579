#pragma once

#include "UserVerifier.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace platform {

// User verification through polkit: CheckAuthorization on the system bus for this process and the
// reason's own action (assets/org.orvane.zavudo.policy), letting the desktop's authentication agent
// ask the user. The program always asks the system bus at its standard socket; tests hand in a
// connection of their own.
class PolkitUserVerifier : public UserVerifier {
public:
    // The user may be typing a password or fetching a security key; a check still open after this
    // is cancelled and reported as an error.
    static constexpr std::chrono::milliseconds kDefaultLimit{5 * 60 * 1000};

    // The action each reason asks for, as the policy file names it.
    static QString actionId(VerificationReason reason);

    // The system bus at its standard socket, looked up again for every check.
    explicit PolkitUserVerifier(std::chrono::milliseconds limit = kDefaultLimit);
    explicit PolkitUserVerifier(QDBusConnection bus, std::chrono::milliseconds limit = kDefaultLimit);

    QCoro::Task<VerificationResult> verify(VerificationReason reason) override;

private:
    std::optional<QDBusConnection> m_bus;
    std::chrono::milliseconds m_limit;
};

} // namespace platform

#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace platform {

// Why the user is asked to prove who they are. Each reason is its own action to the system, with
// its own message: "Unlock Orvane Zavudo", "Turn on app lock", "Turn off app lock".
enum class VerificationReason { Unlock, TurnOnAppLock, TurnOffAppLock };

// The message the system's prompt shows for a reason.
QString verificationMessage(VerificationReason reason);

enum class VerificationStatus {
    Verified, // the user proved who they are
    NotVerified, // the user cancelled, or the proof was refused
    Error, // the service is missing, failed or did not answer; error says why
};

struct VerificationResult {
    VerificationStatus status = VerificationStatus::Error;
    QString error; // when Error
};

// The system's own user-verification prompt (polkit on Linux, Windows Hello on Windows). Any of
// the user's sign-in methods may be used; the backend shows no error dialogs of its own. The call
// always completes, whatever the service does.
class UserVerifier {
public:
    virtual ~UserVerifier() = default;

    virtual QCoro::Task<VerificationResult> verify(VerificationReason reason) = 0;
};

using UserVerifierFactory = std::function<std::unique_ptr<UserVerifier>()>;

} // namespace platform

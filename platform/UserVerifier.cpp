/*
 * Maps each verification reason to the fixed text the system prompt shows.
 */
#include "UserVerifier.h"

namespace platform {

QString verificationMessage(VerificationReason reason)
{
    switch (reason) {
    case VerificationReason::Unlock:
        return QStringLiteral("Unlock Orvane Zavudo");
    case VerificationReason::TurnOnAppLock:
        return QStringLiteral("Turn on app lock");
    case VerificationReason::TurnOffAppLock:
        return QStringLiteral("Turn off app lock");
    }
    // Only a value outside the listed enumerators gets here, and it yields an empty message.
    return {};
}

} // namespace platform

#pragma once

#include "UserVerifier.h"

namespace platform {

// User verification through Windows Hello (UserConsentVerifier): face, fingerprint or PIN, as the
// user set it up. The prompt belongs to the app's active window when there is one. Windows always
// ends the prompt (the user answers or cancels), so no time limit is added.
// Built with MSVC only: it uses C++/WinRT from the Windows SDK.
class WindowsHelloVerifier : public UserVerifier {
public:
    QCoro::Task<VerificationResult> verify(VerificationReason reason) override;
};

} // namespace platform

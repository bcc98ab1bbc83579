/*
 * Asks Windows Hello to verify the user and maps the outcome to a VerificationResult. request uses
 * the window-owned interop prompt when the calling thread has an active window. verify starts that
 * request and awaits a QFuture. The completion handler, which Windows runs on its own thread,
 * fills the shared QPromise behind that future. The promise is held by a shared_ptr, so the
 * handler keeps it alive however late it runs. Errors thrown while starting return at once, and
 * errors during the request arrive through GetResults inside the handler.
 */
#include "WindowsHelloVerifier.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <memory>

#include <windows.h>

#include <UserConsentVerifierInterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

namespace platform {
namespace {
using winrt::Windows::Foundation::AsyncStatus;
using winrt::Windows::Foundation::IAsyncOperation;
using winrt::Windows::Security::Credentials::UI::UserConsentVerificationResult;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;

using Request = IAsyncOperation<UserConsentVerificationResult>;

// The same fallback as the toast code: an error with no message is shown as its code in hex.
QString errorText(const winrt::hresult_error &error)
{
    const std::wstring message(error.message());
    return message.empty() ? QStringLiteral("Windows error 0x%1").arg(quint32(error.code()), 8, 16, QLatin1Char('0'))
                           : QString::fromStdWString(message);
}

// Canceled and RetriesExhausted are the user's no, not an error. Device and setup problems carry a
// sentence meant for the user.
VerificationResult fromWindows(UserConsentVerificationResult result)
{
    switch (result) {
    case UserConsentVerificationResult::Verified: return {VerificationStatus::Verified, {}};
    case UserConsentVerificationResult::Canceled:
    case UserConsentVerificationResult::RetriesExhausted: return {VerificationStatus::NotVerified, {}};
    case UserConsentVerificationResult::DeviceNotPresent:
        return {VerificationStatus::Error, QStringLiteral("Windows Hello has no device to verify you with")};
    case UserConsentVerificationResult::NotConfiguredForUser:
        return {VerificationStatus::Error, QStringLiteral("Windows Hello is not set up for this user")};
    case UserConsentVerificationResult::DisabledByPolicy:
        return {VerificationStatus::Error, QStringLiteral("Windows Hello is turned off by a policy")};
    case UserConsentVerificationResult::DeviceBusy:
        return {VerificationStatus::Error, QStringLiteral("the Windows Hello device is busy")};
    }
    // Reached only for values that none of the listed cases match.
    return {VerificationStatus::Error, QStringLiteral("Windows Hello gave an unknown answer")};
}

// A desktop program asks through the interop interface so that the prompt has an owner window and
// comes to the front; without a window the plain request is all there is.
Request request(const winrt::hstring &message)
{
    // GetActiveWindow looks only at the calling thread's windows, so the prompt gets an owner only
    // when verify runs on the GUI thread.
    const HWND window = ::GetActiveWindow();
    if (!window)
        return UserConsentVerifier::RequestVerificationAsync(message);
    const auto interop = winrt::get_activation_factory<UserConsentVerifier, IUserConsentVerifierInterop>();
    Request operation{nullptr};
    // The factory writes the new operation through an out pointer identified by Request's
    // interface id. check_hresult turns a failing HRESULT into an hresult_error, which verify
    // catches.
    winrt::check_hresult(interop->RequestVerificationForWindowAsync(
        window, static_cast<HSTRING>(winrt::get_abi(message)), winrt::guid_of<Request>(), winrt::put_abi(operation)));
    return operation;
}
} // namespace

QCoro::Task<VerificationResult> WindowsHelloVerifier::verify(VerificationReason reason)
{
    // Windows completes the request on a thread of its own: the answer comes back through a future,
    // which resumes this coroutine on the thread that asked.
    const auto promise = std::make_shared<QPromise<VerificationResult>>();
    QFuture<VerificationResult> answer = promise->future();
    // Started before the request, so the future reports running until the handler finishes it.
    promise->start();
    try {
        const Request operation = request(winrt::hstring(verificationMessage(reason).toStdWString()));
        // The handler captures the promise by value, so the shared state outlives this coroutine's
        // frame if the frame ends first.
        operation.Completed([promise](const Request &operation, AsyncStatus status) {
            // Starts as a generic error, so any path that does not replace it reports a failure.
            VerificationResult result{VerificationStatus::Error, QStringLiteral("Windows Hello failed")};
            try {
                if (status == AsyncStatus::Completed)
                    result = fromWindows(operation.GetResults());
                else if (status == AsyncStatus::Canceled)
                    result = {VerificationStatus::NotVerified, {}};
                else
                    operation.GetResults(); // throws the request's error
            } catch (const winrt::hresult_error &e) {
                result = {VerificationStatus::Error, errorText(e)};
            }
            // One result is added and the promise is finished, which resumes the coroutine waiting
            // on the answer.
            promise->addResult(result);
            promise->finish();
        });
    } catch (const winrt::hresult_error &e) {
        co_return VerificationResult{VerificationStatus::Error, errorText(e)};
    }
    co_return co_await answer;
}

} // namespace platform

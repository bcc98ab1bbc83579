/*
 * Writes the toast sender's registry values under the current user and then sets the process's
 * explicit app user model id. Any Win32 or HRESULT failure becomes readable text for the caller.
 * If the registry step fails, the process's id is not touched.
 */
#include "ToastRegistration.h"

#include <windows.h>

#include <shobjidl.h>

namespace wintoast {
namespace {
std::wstring systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // A zero length means FormatMessageW found no text, so the code is shown in decimal instead,
    // for example "error 5".
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    // Trailing periods and line breaks are removed so the text reads cleanly after the caller's
    // prefix.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message;
}

LSTATUS setText(HKEY key, const wchar_t *name, const std::wstring &value)
{
    // REG_SZ sizes are in bytes and include the terminating null, so a 4-character value takes (4
    // + 1) × 2 = 10 bytes.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), bytes);
}
} // namespace

bool registerToastSender(const std::wstring &appUserModelId, const std::wstring &displayName,
                         const std::wstring &activatorClsid, std::wstring *error)
{
    const std::wstring path = L"Software\\Classes\\AppUserModelId\\" + appUserModelId;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    // CustomActivator is written only if DisplayName succeeded, and the key is closed either way.
    // The first failing status is the one reported.
    if (status == ERROR_SUCCESS) {
        status = setText(key, L"DisplayName", displayName);
        if (status == ERROR_SUCCESS)
            status = setText(key, L"CustomActivator", activatorClsid);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = L"could not register for notifications: " + systemMessage(static_cast<DWORD>(status));
        return false;
    }
    const HRESULT result = SetCurrentProcessExplicitAppUserModelID(appUserModelId.c_str());
    if (FAILED(result)) {
        *error = L"could not take the app's notification identity: " + systemMessage(static_cast<DWORD>(result));
        return false;
    }
    return true;
}

} // namespace wintoast

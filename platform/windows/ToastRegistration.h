#pragma once

#include <string>

// Plain Win32 (no Qt headers), so the MinGW-w64 cross compiler can check it on Linux.
namespace wintoast {

// Makes this program a sender of toasts without a Start-menu shortcut (Windows 10 1709 and later):
// HKEY_CURRENT_USER\Software\Classes\AppUserModelId\<appUserModelId> gets the display name and the
// activator's class id ("{…}"), and the process takes that app user model id. No activator is served:
// clicking a toast does nothing beyond what Windows does by itself. On failure returns false and puts
// the reason into *error.
bool registerToastSender(const std::wstring &appUserModelId, const std::wstring &displayName,
                         const std::wstring &activatorClsid, std::wstring *error);

} // namespace wintoast

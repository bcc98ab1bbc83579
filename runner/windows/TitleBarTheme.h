#pragma once

#include <windows.h>

// Plain Win32, no Qt: compiled only on Windows.
namespace winrunner {

// Dark title bar when the user's "AppsUseLightTheme" is 0, light when it is 1; a missing or
// unreadable value leaves the title bar as the system draws it.
void applyTitleBarTheme(HWND window);

} // namespace winrunner

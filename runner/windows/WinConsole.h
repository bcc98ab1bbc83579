#pragma once

// Plain Win32, no Qt: compiled only on Windows.
namespace winrunner {

// Sends standard output and error to the parent's console; under a debugger without one,
// opens a new console. Failures are ignored.
void attachConsole();

} // namespace winrunner

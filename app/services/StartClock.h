#pragma once

#include <chrono>
#include <optional>

// When the program started, for the start-up's timing: the splash's intro counts from here, so that
// the time the program spends before its window is up is not added to it.
namespace startclock {

// Marks the process's start on the program clock's monotonic time; main() calls it first thing. On
// Linux the mark goes back to when the kernel started the process (to the clock tick), before the
// libraries were loaded.
void markProcessStart();

// The mark, in the program clock's monotonic time; nullopt in a process that made none (tests that
// build the screens themselves).
std::optional<std::chrono::milliseconds> processStart();

} // namespace startclock

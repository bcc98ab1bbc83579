#pragma once

#include <chrono>
#include <optional>

// When the program started, for the start-up's timing: the splash's intro counts from here, so that
// the time the program spends before its window is up is not added to it.
namespace startclock {

using Clock = std::chrono::steady_clock;

// Marks the process's start; main() calls it first thing. On Linux the mark goes back to when the
// kernel started the process (to the clock tick), before the libraries were loaded.
void markProcessStart();

// The mark; nullopt in a process that made none (tests that build the screens themselves).
std::optional<Clock::time_point> processStart();

} // namespace startclock

#pragma once

// What the X11 start-up probes share: a monotonic clock, window properties, and stopping the
// program under test with its helper processes. Plain C++ and xcb: a probe must not share a start-up
// cost with what it measures.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace probe {

// Milliseconds on the monotonic clock.
double nowMs();

xcb_atom_t internAtom(xcb_connection_t *c, const char *name);
// An 8-bit property (a title), at most 4 KiB of it.
std::optional<std::string> stringProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property);
std::optional<uint32_t> cardinalProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property);

// Ends the child's whole process group (Qt WebEngine's helper processes go with the program).
void stopChild(pid_t pid);

} // namespace probe

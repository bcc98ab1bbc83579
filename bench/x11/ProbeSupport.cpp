/*
 * Helpers shared by the probes: a millisecond reading of the monotonic clock, blocking xcb round
 * trips that read atoms and window properties, and ending a child together with its process group.
 * Each property helper frees its reply and returns nothing when the request fails or the property
 * has another format.
 */
#include "ProbeSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace probe {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // only_if_exists is 0, so the server creates the atom when it is missing; a failed request
    // gives XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<std::string> stringProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    // The length 1024 counts 32-bit units, so at most 4096 bytes come back and a longer title is
    // cut there.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::optional<std::string> value;
    if (reply && reply->type != XCB_ATOM_NONE && reply->format == 8)
        value.emplace(static_cast<const char *>(xcb_get_property_value(reply)),
                      size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> value;
    // Only the first 32-bit value is taken; a property of another format or shorter than 4 bytes
    // gives nothing.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

void stopChild(pid_t pid)
{
    // A negative pid signals the whole group, which relies on the child having been made leader of
    // its own group.
    kill(-pid, SIGTERM);
    const double deadline = nowMs() + 2000.0;
    int status = 0;
    while (nowMs() < deadline) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means the child is already reaped, so it is treated as exited.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            kill(-pid, SIGKILL); // helpers that outlived their parent
            return;
        }
        usleep(10000);
    }
    // After 2 s without an exit the group is killed and the wait blocks until the child is gone.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
}

} // namespace probe

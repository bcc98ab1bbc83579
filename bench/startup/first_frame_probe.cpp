// Starts one program and measures, from just before its exec to the first drawing into its top-level
// window, what a person in front of the screen waits for. Works from outside the program: it watches
// the X server, so the program under test is run exactly as shipped.
//
//   startup_first_frame [--title TITLE] [--timeout SECONDS] [--child-log FILE] -- PROGRAM [ARGS...]
//
// Prints one line on success:
//   first_frame_ms 123.456 map_ms 120.001 window 0x200007 1500x930+10+10
// and exits 0; prints a reason on standard error and exits 1 when no frame came in time.
//
// How: the probe listens to SubstructureNotify on the root window. Every new top-level window gets a
// DAMAGE object (ReportNonEmpty) as soon as its CreateNotify arrives, which is before the window can be
// mapped, so no drawing can slip past unseen. The window that counts is the first mapped top-level window
// whose _NET_WM_PID is the child's and whose title matches; its first DamageNotify is the first frame.
// Mapping alone is not a frame: Qt gives its windows no background, so until it draws, the server draws
// nothing there and reports no damage.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "ProbeSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using probe::cardinalProperty;
using probe::internAtom;
using probe::nowMs;
using probe::stopChild;
using probe::stringProperty;

namespace {

struct Options {
    std::string title;
    double timeoutSeconds = 30.0;
    std::string childLog = "/dev/null";
    std::vector<char *> command;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: startup_first_frame [--title TITLE] [--timeout SECONDS] [--child-log FILE] "
                 "-- PROGRAM [ARGS...]\n");
    std::exit(2);
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage();
        if (arg == "--title")
            options.title = argv[++i];
        else if (arg == "--timeout")
            options.timeoutSeconds = std::atof(argv[++i]);
        else if (arg == "--child-log")
            options.childLog = argv[++i];
        else
            usage();
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty() || options.timeoutSeconds <= 0)
        usage();
    options.command.push_back(nullptr);
    return options;
}

struct WindowInfo {
    xcb_damage_damage_t damage = 0;
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    std::optional<double> firstDamageMs;
};

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_first_frame: cannot connect to the X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    const xcb_query_extension_reply_t *damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "startup_first_frame: the X server has no DAMAGE extension\n");
        return 1;
    }
    // The protocol requires the version handshake before any other DAMAGE request.
    std::free(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    const uint8_t damageNotify = damageExt->first_event + XCB_DAMAGE_NOTIFY;

    const xcb_atom_t netWmPid = internAtom(c, "_NET_WM_PID");
    const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");

    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t select = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &rootMask);
    if (xcb_generic_error_t *e = xcb_request_check(c, select)) {
        std::fprintf(stderr, "startup_first_frame: cannot watch the root window (error %d)\n", e->error_code);
        std::free(e);
        return 1;
    }

    // The child writes its start time here itself, right before exec, so fork costs are not counted.
    auto *startMs =
        static_cast<double *>(mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (startMs == MAP_FAILED) {
        std::perror("startup_first_frame: mmap");
        return 1;
    }
    *startMs = 0.0;

    const pid_t child = fork();
    if (child < 0) {
        std::perror("startup_first_frame: fork");
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0);
        close(xcb_get_file_descriptor(c));
        const int log = open(options.childLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        *startMs = nowMs();
        execvp(options.command[0], options.command.data());
        std::fprintf(stderr, "startup_first_frame: cannot run %s: %s\n", options.command[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child); // also from here, so the group exists whichever side runs first

    std::map<xcb_window_t, WindowInfo> windows;
    std::optional<xcb_window_t> target;
    std::optional<double> mapMs;
    std::optional<double> frameMs;
    std::string failure;

    const double deadline = nowMs() + options.timeoutSeconds * 1000.0;
    const int fd = xcb_get_file_descriptor(c);

    while (!frameMs && failure.empty()) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c)) {
                failure = "lost the X connection";
                break;
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                failure = "the program exited before its first frame (status " + std::to_string(status) + ")";
                break;
            }
            const double left = deadline - nowMs();
            if (left <= 0) {
                failure = "no first frame within the time limit";
                break;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, int(left < 50 ? left : 50)); // wake up now and then to notice the child's exit
            continue;
        }
        const double receivedMs = nowMs();
        const uint8_t type = event->response_type & 0x7f;

        if (type == XCB_CREATE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (e->parent == root) {
                WindowInfo &info = windows[e->window];
                info.x = e->x;
                info.y = e->y;
                info.width = e->width;
                info.height = e->height;
                info.damage = xcb_generate_id(c);
                xcb_damage_create(c, info.damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(event);
            if (auto w = windows.find(e->window); w != windows.end()) {
                w->second.x = e->x;
                w->second.y = e->y;
                w->second.width = e->width;
                w->second.height = e->height;
            }
        } else if (type == XCB_MAP_NOTIFY && !target) {
            auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
            auto w = windows.find(e->window);
            if (w != windows.end() && cardinalProperty(c, e->window, netWmPid) == uint32_t(child)) {
                std::optional<std::string> title = stringProperty(c, e->window, netWmName);
                if (!title)
                    title = stringProperty(c, e->window, XCB_ATOM_WM_NAME);
                if (options.title.empty() || title == options.title) {
                    target = e->window;
                    mapMs = receivedMs;
                    frameMs = w->second.firstDamageMs;
                }
            }
        } else if (type == damageNotify) {
            auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            if (auto w = windows.find(e->drawable); w != windows.end() && !w->second.firstDamageMs)
                w->second.firstDamageMs = receivedMs;
            if (target && e->drawable == *target)
                frameMs = receivedMs;
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            if (target && e->window == *target)
                failure = "the window was destroyed before its first frame";
            else
                windows.erase(e->window); // the server frees its damage object with it
        }
        // Errors (type 0) are expected: a short-lived window can vanish before its damage object is made.
        std::free(event);
    }

    stopChild(child);

    if (!frameMs) {
        std::fprintf(stderr, "startup_first_frame: %s\n", failure.c_str());
        xcb_disconnect(c);
        return 1;
    }
    const WindowInfo &info = windows[*target];
    std::printf("first_frame_ms %.3f map_ms %.3f window 0x%x %ux%u+%d+%d\n", *frameMs - *startMs, *mapMs - *startMs,
                *target, unsigned(info.width), unsigned(info.height), int(info.x), int(info.y));
    xcb_disconnect(c);
    return 0;
}

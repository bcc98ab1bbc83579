// Starts one program and measures, from just before its exec, when a web page it shows is on screen: a
// patch of the window has taken the page's own colour (an element of the page, at full strength: nothing
// drawn over it any more, no fade under way), and, when asked, the program has printed a given line. It
// works from outside, on the X server, so the program under test runs exactly as shipped.
//
//   webshell_page_probe [--title TITLE] [--timeout SECONDS] [--child-log FILE] [--line TEXT]
//                       --patch X,Y,W,H --colour RRGGBB [--tolerance N] -- PROGRAM [ARGS...]
//
// Prints one line on success and exits 0:
//   start_ns S first_frame_ms F line_ms L lit_ms A shown_ms P
// S is the CLOCK_MONOTONIC time of the exec, in ns; the others are ms after it. F is the window's first
// drawing; L when the program's standard output had a line containing TEXT (-1 without --line); A the
// first drawing after which the patch (window coordinates) is no longer black; P the first after which
// every pixel of it is within N (default 2) of the colour in each channel. It exits once P and L are
// known; it prints a reason on standard error and exits 1 when they do not come in time.
//
// How: like startup_first_frame, it gives every new top-level window a DAMAGE object before the window
// can be mapped; here the damage is cleared after each report, so every later drawing is reported too,
// and after each report the patch is read back with GetImage. The windows that count are the mapped
// top-level windows whose _NET_WM_PID is the child's and whose title matches (Qt may replace its native
// window when a web view joins it). The program's standard output comes through a pipe, read as it
// comes, and is copied to the child log with its standard error.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "ProbeSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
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
    std::string line;
    int x = -1, y = -1, width = 0, height = 0;
    int red = -1, green = -1, blue = -1;
    int tolerance = 2;
    std::vector<char *> command;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: webshell_page_probe [--title TITLE] [--timeout SECONDS] [--child-log FILE] "
                 "[--line TEXT] --patch X,Y,W,H --colour RRGGBB [--tolerance N] -- PROGRAM [ARGS...]\n");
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
        const char *value = argv[++i];
        if (arg == "--title") {
            options.title = value;
        } else if (arg == "--timeout") {
            options.timeoutSeconds = std::atof(value);
        } else if (arg == "--child-log") {
            options.childLog = value;
        } else if (arg == "--line") {
            options.line = value;
        } else if (arg == "--patch") {
            if (std::sscanf(value, "%d,%d,%d,%d", &options.x, &options.y, &options.width, &options.height) != 4)
                usage();
        } else if (arg == "--colour") {
            unsigned rgb = 0;
            if (std::strlen(value) != 6 || std::sscanf(value, "%6x", &rgb) != 1)
                usage();
            options.red = int(rgb >> 16) & 0xff;
            options.green = int(rgb >> 8) & 0xff;
            options.blue = int(rgb) & 0xff;
        } else if (arg == "--tolerance") {
            options.tolerance = std::atoi(value);
        } else {
            usage();
        }
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty() || options.timeoutSeconds <= 0 || options.x < 0 || options.y < 0 || options.width <= 0
        || options.height <= 0 || options.red < 0)
        usage();
    options.command.push_back(nullptr);
    return options;
}

enum class Patch { Unreadable, Black, Partial, Shown };

// Reads the patch back. The screen is 24 bits deep with 32-bit pixels in the server's byte order, which the
// caller has checked is least significant byte first: blue, green, red, padding.
Patch readPatch(xcb_connection_t *c, xcb_window_t window, const Options &o)
{
    xcb_get_image_reply_t *image =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(o.x), int16_t(o.y),
                                          uint16_t(o.width), uint16_t(o.height), ~0u),
                            nullptr);
    if (!image)
        return Patch::Unreadable;
    const uint8_t *data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    Patch result = Patch::Unreadable;
    if (length >= o.width * o.height * 4) {
        bool allShown = true;
        bool anyLit = false;
        for (int i = 0; i < o.width * o.height; ++i) {
            const int blue = data[i * 4], green = data[i * 4 + 1], red = data[i * 4 + 2];
            if (std::abs(red - o.red) > o.tolerance || std::abs(green - o.green) > o.tolerance
                || std::abs(blue - o.blue) > o.tolerance)
                allShown = false;
            if (red > o.tolerance || green > o.tolerance || blue > o.tolerance)
                anyLit = true;
        }
        result = allShown ? Patch::Shown : (anyLit ? Patch::Partial : Patch::Black);
    }
    std::free(image);
    return result;
}

struct WindowInfo {
    xcb_damage_damage_t damage = 0;
    bool counts = false; // mapped, the child's, with the title
};

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "webshell_page_probe: cannot connect to the X display\n");
        return 1;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    bool fourBytePixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == it.data->root_depth && f.data->bits_per_pixel == 32)
            fourBytePixels = true;
    }
    if (it.data->root_depth != 24 || !fourBytePixels || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "webshell_page_probe: needs a 24-bit screen with 32-bit little-endian pixels\n");
        return 1;
    }

    const xcb_query_extension_reply_t *damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "webshell_page_probe: the X server has no DAMAGE extension\n");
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
        std::fprintf(stderr, "webshell_page_probe: cannot watch the root window (error %d)\n", e->error_code);
        std::free(e);
        return 1;
    }

    const int log = open(options.childLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        std::perror("webshell_page_probe: pipe");
        return 1;
    }

    // The child writes its start time here itself, right before exec, so fork costs are not counted.
    auto *start = static_cast<timespec *>(
        mmap(nullptr, sizeof(timespec), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (start == MAP_FAILED) {
        std::perror("webshell_page_probe: mmap");
        return 1;
    }
    *start = timespec{};

    const pid_t child = fork();
    if (child < 0) {
        std::perror("webshell_page_probe: fork");
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0);
        close(xcb_get_file_descriptor(c));
        dup2(out[1], STDOUT_FILENO);
        if (log >= 0)
            dup2(log, STDERR_FILENO);
        clock_gettime(CLOCK_MONOTONIC, start);
        execvp(options.command[0], options.command.data());
        std::fprintf(stderr, "webshell_page_probe: cannot run %s: %s\n", options.command[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child); // also from here, so the group exists whichever side runs first
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);

    std::map<xcb_window_t, WindowInfo> windows;
    std::optional<double> firstFrameMs, lineMs, litMs, shownMs;
    std::string pending; // standard output not yet ended by a line break
    bool outputOpen = true;
    std::string failure;

    const double deadline = nowMs() + options.timeoutSeconds * 1000.0;
    const int fd = xcb_get_file_descriptor(c);
    const bool wantLine = !options.line.empty();

    while (!(shownMs && (lineMs || !wantLine)) && failure.empty()) {
        // The program's output first: a line and a frame at about the same time are both stamped as they came.
        if (outputOpen) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof(buffer));
            if (n > 0) {
                const double receivedMs = nowMs();
                if (log >= 0)
                    (void)!write(log, buffer, size_t(n));
                pending.append(buffer, size_t(n));
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                    if (wantLine && !lineMs
                        && std::string_view(pending.data(), end).find(options.line) != std::string_view::npos)
                        lineMs = receivedMs;
                }
                continue;
            }
            if (n == 0)
                outputOpen = false;
        }

        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c)) {
                failure = "lost the X connection";
                break;
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                failure = "the program exited first (status " + std::to_string(status) + ")";
                break;
            }
            const double left = deadline - nowMs();
            if (left <= 0) {
                failure = shownMs ? "the line never came" : "the page was not shown within the time limit";
                break;
            }
            pollfd p[2] = {{fd, POLLIN, 0}, {out[0], POLLIN, 0}};
            poll(p, outputOpen ? 2 : 1, int(left < 50 ? left : 50)); // wake up now and then to notice the exit
            continue;
        }
        const double receivedMs = nowMs();
        const uint8_t type = event->response_type & 0x7f;

        if (type == XCB_CREATE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (e->parent == root) {
                WindowInfo &info = windows[e->window];
                info.damage = xcb_generate_id(c);
                xcb_damage_create(c, info.damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
            auto w = windows.find(e->window);
            if (w != windows.end() && cardinalProperty(c, e->window, netWmPid) == uint32_t(child)) {
                std::optional<std::string> title = stringProperty(c, e->window, netWmName);
                if (!title)
                    title = stringProperty(c, e->window, XCB_ATOM_WM_NAME);
                w->second.counts = options.title.empty() || title == options.title;
            }
        } else if (type == damageNotify) {
            auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            auto w = windows.find(e->drawable);
            if (w != windows.end()) {
                // Cleared, so that the next drawing is reported as well.
                xcb_damage_subtract(c, w->second.damage, XCB_NONE, XCB_NONE);
                xcb_flush(c);
                if (w->second.counts) {
                    if (!firstFrameMs)
                        firstFrameMs = receivedMs;
                    if (!shownMs) {
                        const Patch patch = readPatch(c, e->drawable, options);
                        if (!litMs && (patch == Patch::Partial || patch == Patch::Shown))
                            litMs = receivedMs;
                        if (patch == Patch::Shown)
                            shownMs = receivedMs;
                    }
                }
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            windows.erase(e->window); // the server frees its damage object with it
        }
        // Errors (type 0) are expected: a short-lived window can vanish before its damage object is made.
        std::free(event);
    }

    stopChild(child);
    // What the program wrote until the end.
    char buffer[4096];
    for (ssize_t n; outputOpen && (n = read(out[0], buffer, sizeof(buffer))) > 0;) {
        if (log >= 0)
            (void)!write(log, buffer, size_t(n));
    }
    xcb_disconnect(c);

    if (!failure.empty()) {
        std::fprintf(stderr, "webshell_page_probe: %s\n", failure.c_str());
        return 1;
    }
    const double startMs = double(start->tv_sec) * 1000.0 + double(start->tv_nsec) / 1.0e6;
    const auto since = [&](const std::optional<double> &ms) { return ms ? *ms - startMs : -1.0; };
    std::printf("start_ns %lld first_frame_ms %.3f line_ms %.3f lit_ms %.3f shown_ms %.3f\n",
                static_cast<long long>(start->tv_sec) * 1000000000LL + start->tv_nsec, since(firstFrameMs),
                since(lineMs), since(litMs), since(shownMs));
    return 0;
}

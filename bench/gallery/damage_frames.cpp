/*
 * Opens a second X connection, checks for the DAMAGE extension and attaches a raw-rectangles
 * damage object to the given window; start() then hands that connection to a worker thread running
 * run(). The worker stamps each DamageNotify and folds rectangles that arrive within kFrameGapMs
 * of the previous one into the last Frame's bounding box. frames() copies the list under the same
 * mutex the worker holds while appending or widening. stop() must clear m_running and join before
 * it disconnects, because the worker reads the connection until it leaves its loop.
 */
#include "damage_frames.h"

#include "ProbeSupport.h"

#include <xcb/damage.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>

DamageFrames::~DamageFrames()
{
    // Joining here keeps the worker from reading members or the connection after they are
    // destroyed.
    stop();
}

bool DamageFrames::start(xcb_window_t window)
{
    m_connection = xcb_connect(nullptr, nullptr);
    // A failed connect is reported only through this check; on this and every later false return
    // the connection stays in m_connection until stop() or the destructor closes it.
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return false;
    // The protocol wants the version handshake before any other DAMAGE request.
    std::free(xcb_damage_query_version_reply(
        m_connection, xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    // The event code is the extension's base plus the notify offset, so it depends on the server;
    // run() matches incoming events against it.
    m_damageNotify = extension->first_event + XCB_DAMAGE_NOTIFY;
    // Every rectangle as it is drawn: nothing to subtract, and the area of each is known.
    const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
    xcb_void_cookie_t made =
        xcb_damage_create_checked(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    if (xcb_generic_error_t *error = xcb_request_check(m_connection, made)) {
        std::free(error);
        return false;
    }
    // Set before the thread exists so run()'s loop test sees true on its first pass rather than
    // exiting at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void DamageFrames::stop()
{
    // exchange makes a second call, such as the destructor after an explicit stop(), skip the
    // join; after a failed start() the flag was never set, so nothing is joined.
    if (m_running.exchange(false))
        m_thread.join();
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
}

void DamageFrames::run()
{
    const int fd = xcb_get_file_descriptor(m_connection);
    while (m_running) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event) {
            if (xcb_connection_has_error(m_connection))
                return;
            pollfd p{fd, POLLIN, 0};
            // Waking after at most 50 ms without events bounds how long stop() waits for the join.
            poll(&p, 1, 50); // now and then, to notice stop()
            continue;
        }
        const double now = probe::nowMs();
        // The high bit of response_type marks events sent by another client; masking it off
        // compares only the event code.
        if ((event->response_type & 0x7f) == m_damageNotify) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            const int x1 = notify->area.x;
            const int y1 = notify->area.y;
            const int x2 = x1 + notify->area.width;
            const int y2 = y1 + notify->area.height;
            const std::lock_guard lock(m_mutex);
            // The same flush: rectangles that follow each other closely.
            if (!m_frames.empty() && now - m_lastMs <= kFrameGapMs) {
                Frame &frame = m_frames.back();
                frame.x1 = std::min(frame.x1, x1);
                frame.y1 = std::min(frame.y1, y1);
                frame.x2 = std::max(frame.x2, x2);
                frame.y2 = std::max(frame.y2, y2);
            } else {
                m_frames.push_back({now, x1, y1, x2, y2});
            }
            // The gap is measured from the previous rectangle, not from the frame's first:
            // rectangles at 10.0, 11.5 and 13.0 ms form one frame spanning 3 ms, while one at 16.0
            // ms starts a new frame.
            m_lastMs = now;
        }
        std::free(event);
    }
}

std::vector<DamageFrames::Frame> DamageFrames::frames() const
{
    const std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while the worker keeps appending.
    return m_frames;
}

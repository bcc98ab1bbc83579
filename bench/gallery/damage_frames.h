#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Counts the frames that reach the X server for one window, from its DAMAGE reports: a thread of its
// own with its own X connection stamps every damaged rectangle (monotonic clock, probe::nowMs) as the
// server reports it, so a slow GUI thread cannot delay the stamps. Rectangles that arrive within
// kFrameGapMs of each other are one frame (one flush of the window's backing store).
class DamageFrames {
public:
    static constexpr double kFrameGapMs = 2.0;

    struct Frame {
        double firstMs = 0; // when its first rectangle was reported
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // the union of its rectangles, window coordinates
    };

    DamageFrames() = default;
    ~DamageFrames();
    DamageFrames(const DamageFrames &) = delete;
    DamageFrames &operator=(const DamageFrames &) = delete;

    // Starts watching the window (an X window id); false when the display has no DAMAGE.
    bool start(xcb_window_t window);
    void stop();

    // The frames so far, in order.
    std::vector<Frame> frames() const;

private:
    void run();

    xcb_connection_t *m_connection = nullptr;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    uint8_t m_damageNotify = 0;
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    double m_lastMs = 0; // the last rectangle's stamp
};

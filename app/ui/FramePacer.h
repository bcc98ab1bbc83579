#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class ClockTimer;
class QWidget;

// Frames for an endless animation (a busy ring, a loading sweep) that never fill the GUI thread.
//
// A frame is not always cheap: over the web view, where the window is drawn on a CPU rasteriser, each
// one recomposes the whole window (25-70 ms here). So after a frame that cost c, the next one comes no
// sooner than kLoadFactor × c later, and the owner moves its animation by the time that passed, not by
// frames. Otherwise the animation fills the GUI thread, and the web engine's own work there (a page
// load, a download's progress and end) waits behind it for as long as it runs. Time comes from the
// program clock.
//
// Frames never catch up: the wait for the next one starts on the next turn of the event loop, after
// what queued behind this frame. However far the clock moved meanwhile (a stalled thread, a test's
// jump), that gives one frame, moved by all the time that passed, not one frame for every kFrame of it.
class FramePacer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr int kLoadFactor = 5; // the wait after a frame against its cost: ≤ 1/6 of the thread

    // widget is repainted at every frame.
    explicit FramePacer(QWidget *widget);
    ~FramePacer() override;

    // From the first frame, 16 ms on; the time counts from now.
    void start();
    void stop();

signals:
    // Before each frame's repaint: the time since the last frame (or since start()).
    void advanced(std::chrono::milliseconds elapsed);

private:
    void frame();

    QPointer<QWidget> m_widget;
    std::unique_ptr<ClockTimer> m_tick;
    std::chrono::milliseconds m_lastFrame{0};
    // Counts start() and stop(): a wait queued by an earlier frame is dropped once either came.
    quint64 m_run = 0;
};

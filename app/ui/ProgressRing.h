#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>
#include <memory>

class ClockTimer;

// An indeterminate progress ring: a turning arc. It only animates while it is visible.
//
// A frame of it is not always cheap: over the web view, where the window is drawn on a CPU rasteriser,
// each one recomposes the whole window (25-70 ms here). So the ring paces itself: after a frame that
// cost c, the next one comes no sooner than kLoadFactor × c later, and the arc turns by the time that
// passed, not by frames. Otherwise it fills the GUI thread, and the web engine's own work there (a
// download's progress and end among it) waits behind it for as long as the ring turns.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int diameter, const QColor &colour, QWidget *parent = nullptr);
    ~ProgressRing() override;

    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr int kLoadFactor = 5; // the wait after a frame against its cost: ≤ 1/6 of the thread
    static constexpr double kDegreesPerMs = 0.5;

    // Where the arc starts, in degrees (for tests).
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void frame();

    QColor m_colour;
    std::unique_ptr<ClockTimer> m_tick;
    std::chrono::milliseconds m_lastFrame{0};
    double m_angle = 0;
};

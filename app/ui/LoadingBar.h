#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QWidget>

#include <chrono>

class FramePacer;

// A thin indeterminate progress bar: a segment that sweeps across a transparent track. It only
// animates while it is visible, at the pace a FramePacer allows, moving by the time that passed.
class LoadingBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSweep{1400};

    explicit LoadingBar(const QColor &colour, QWidget *parent = nullptr);

    // How far the current sweep is, 0 to 1 (for tests).
    double sweep() const { return m_sweep; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_colour;
    FramePacer *m_pacer;
    QEasingCurve m_easing{QEasingCurve::InOutCubic};
    double m_sweep = 0;
};

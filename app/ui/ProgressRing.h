#pragma once

#include <QColor>
#include <QWidget>

class FramePacer;

// An indeterminate progress ring: a turning arc. It only animates while it is visible, at the pace a
// FramePacer allows, turning by the time that passed.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDegreesPerMs = 0.5;

    ProgressRing(int diameter, const QColor &colour, QWidget *parent = nullptr);

    // Where the arc starts, in degrees (for tests).
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_colour;
    FramePacer *m_pacer;
    double m_angle = 0;
};

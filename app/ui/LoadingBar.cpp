/*
 * Animates the sweep of an indeterminate bar while it is shown. Each FramePacer tick adds the
 * elapsed time, as a fraction of kSweep, to m_sweep and wraps it at 1. Paint eases that fraction
 * into the segment's left edge.
 */
#include "LoadingBar.h"

#include "ui/FramePacer.h"

#include <QPainter>

#include <cmath>

LoadingBar::LoadingBar(const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
    , m_pacer(new FramePacer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_pacer, &FramePacer::advanced, this, [this](std::chrono::milliseconds elapsed) {
        // At 1400 ms a sweep, 350 ms elapsed from 0.8 gives 1.05, which wraps to 0.05.
        m_sweep = std::fmod(m_sweep + double(elapsed.count()) / double(kSweep.count()), 1.0);
    });
}

void LoadingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The segment is 40 % of the width and enters from the left edge, leaving past the right one.
    const double t = m_easing.valueForProgress(m_sweep);
    const double segment = width() * 0.4;
    const double left = -segment + t * (width() + segment);
    p.fillRect(QRectF(left, 0, segment, height()), m_colour);
}

void LoadingBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing starts again from the left edge.
    m_sweep = 0;
    m_pacer->start();
}

void LoadingBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_pacer->stop();
}

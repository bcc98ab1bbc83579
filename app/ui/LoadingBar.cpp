#include "LoadingBar.h"

#include <QPainter>

LoadingBar::LoadingBar(const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(1400);
    m_sweep.setLoopCount(-1);
    m_sweep.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void LoadingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The segment is 40 % of the width and enters from the left edge, leaving past the right one.
    const double t = m_sweep.currentValue().toDouble();
    const double segment = width() * 0.4;
    const double left = -segment + t * (width() + segment);
    p.fillRect(QRectF(left, 0, segment, height()), m_colour);
}

void LoadingBar::showEvent(QShowEvent *)
{
    m_sweep.start();
}

void LoadingBar::hideEvent(QHideEvent *)
{
    m_sweep.stop();
}

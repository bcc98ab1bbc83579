#include "ProgressRing.h"

#include <QPainter>

ProgressRing::ProgressRing(int diameter, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Working"));
    m_tick.setInterval(16);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.5, width() / 10.0);
    p.setPen(QPen(m_colour, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.drawArc(ring, -m_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tick.start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick.stop();
}

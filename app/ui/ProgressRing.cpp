/*
 * Spins a 270-degree arc while the ring is shown. FramePacer ticks advance m_angle by the elapsed
 * time times kDegreesPerMs, wrapped below 360. Paint starts the arc at that angle.
 */
#include "ProgressRing.h"

#include "ui/FramePacer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ProgressRing::ProgressRing(int diameter, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
    , m_pacer(new FramePacer(this))
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Working"));
    connect(m_pacer, &FramePacer::advanced, this, [this](std::chrono::milliseconds elapsed) {
        m_angle = std::fmod(m_angle + double(elapsed.count()) * kDegreesPerMs, 360.0);
    });
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the width, but at least 1.5: a 24-pixel ring gets 2.4.
    const double stroke = std::max(1.5, width() / 10.0);
    p.setPen(QPen(m_colour, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt arc angles are in sixteenths of a degree; negating the angle turns the ring clockwise.
    p.drawArc(ring, int(-m_angle * 16), 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_pacer->start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_pacer->stop();
}

#include "ProgressRing.h"

#include "services/Clock.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

ProgressRing::ProgressRing(int diameter, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
    , m_tick(appclock::clock().newTimer())
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Working"));
    m_tick->setSingleShot(true);
    connect(m_tick.get(), &ClockTimer::timeout, this, &ProgressRing::frame);
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::frame()
{
    Clock &clock = appclock::clock();
    const std::chrono::milliseconds start = clock.monotonic();
    m_angle = std::fmod(m_angle + double((start - m_lastFrame).count()) * kDegreesPerMs, 360.0);
    m_lastFrame = start;
    // Drawn now rather than on the next turn of the loop, so that what is measured is the whole frame:
    // the ring, and whatever the window recomposes for it.
    repaint();
    const std::chrono::milliseconds cost = clock.monotonic() - start;
    m_tick->start(std::clamp(cost * kLoadFactor, std::chrono::milliseconds(kFrame), std::chrono::milliseconds(1s)));
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.5, width() / 10.0);
    p.setPen(QPen(m_colour, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.drawArc(ring, int(-m_angle * 16), 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_lastFrame = appclock::clock().monotonic();
    m_tick->start(kFrame);
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

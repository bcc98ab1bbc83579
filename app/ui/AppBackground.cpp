/*
 * Paints the app's backdrop: a near-black diagonal gradient with three radial glows on top, each
 * fading from a tinted accent colour to transparent. paintEvent draws the backdrop once into a
 * cached pixmap at device-pixel size. It redraws that pixmap only when the widget's size or pixel
 * ratio changes, and otherwise copies just the exposed rectangle from it. paintBackdrop is static,
 * so the same backdrop can be painted into any area by other painters.
 */
#include "AppBackground.h"

#include "Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace {
// Alignment units run from -1 (left/top) to 1 (right/bottom); a radius is a fraction of the
// shorter side, as the glows were designed.
void paintGlow(QPainter &p, const QRectF &area, QPointF alignment, double radius, QColor colour)
{
    // Alignment (-0.7, -0.84) on a 1000x600 area gives a centre at x = 0 + 0.3/2 * 1000 = 150 and
    // y = 0 + 0.16/2 * 600 = 48.
    const QPointF centre(area.left() + (alignment.x() + 1) / 2 * area.width(),
                         area.top() + (alignment.y() + 1) / 2 * area.height());
    // A radius of 1.1 on that 1000x600 area reaches 660 pixels.
    const double r = radius * std::min(area.width(), area.height());
    QRadialGradient glow(centre, r);
    // The outer stop keeps the glow's hue at alpha 0, so it fades out instead of darkening to
    // black, and the transparent padding beyond the radius leaves the base gradient visible.
    QColor edge = colour;
    edge.setAlpha(0);
    glow.setColorAt(0.0, colour);
    glow.setColorAt(1.0, edge);
    p.fillRect(area, glow);
}
} // namespace

AppBackground::AppBackground(QWidget *parent)
    : QWidget(parent)
{
    // The pixmap covers the whole widget, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AppBackground::paintBackdrop(QPainter &p, const QRectF &area)
{
    QLinearGradient base(area.topLeft(), area.bottomRight());
    base.setColorAt(0.0, Qt::black);
    base.setColorAt(0.48, QColor(0x03, 0x04, 0x07));
    base.setColorAt(1.0, Qt::black);
    p.fillRect(area, base);

    QColor sky = theme::kAccent;
    sky.setAlpha(0x1A);
    QColor violet = theme::kSecondAccent;
    violet.setAlpha(0x1A);
    QColor pink = theme::kPinkGlow;
    pink.setAlpha(0x12);
    paintGlow(p, area, {-0.7, -0.84}, 1.1, sky);
    paintGlow(p, area, {0.76, -1.0}, 1.0, violet);
    paintGlow(p, area, {0.0, 1.0}, 1.1, pink);
}

void AppBackground::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    // At 800x600 with a ratio of 1.5 the pixmap is 1200x900 device pixels.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_backdrop.size() != pixels || m_backdrop.devicePixelRatio() != ratio) {
        m_backdrop = QPixmap(pixels);
        m_backdrop.setDevicePixelRatio(ratio);
        QPainter backdrop(&m_backdrop);
        backdrop.setRenderHint(QPainter::Antialiasing);
        // The area is in logical pixels: the pixmap's device pixel ratio scales the drawing up to
        // its full resolution.
        paintBackdrop(backdrop, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    QPainter p(this);
    const QRect exposed = event->rect();
    // The source rectangle is in pixmap pixels, so the exposed rectangle is scaled by the ratio:
    // (10,20 100x50) at ratio 2 reads (20,40 200x100).
    p.drawPixmap(QPointF(exposed.topLeft()), m_backdrop,
                 QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

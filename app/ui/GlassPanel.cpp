#include "GlassPanel.h"

#include "Theme.h"

#include <cmath>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>

namespace glass {

void paintPanel(QPainter &p, const QRectF &panel, bool pressed, bool hovered)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Drop shadow: black at 35 %, offset (0, 12), blur 24, approximated by layered rounded rects. Drawn
    // once per panel size into a pixmap: a card whose check box or text changes repaints a small area,
    // and twelve antialiased fills of the whole card would cost more than everything else it draws.
    const QRectF shadow = panel.translated(0, 12);
    constexpr double kSpread = 12.0;
    const QRectF area = shadow.adjusted(-kSpread, -kSpread, kSpread, kSpread);
    const QPointF origin(std::floor(area.left()), std::floor(area.top()));
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("glass-shadow-%1x%2-%3-%4@%5")
                            .arg(panel.width())
                            .arg(panel.height())
                            .arg(area.left() - origin.x())
                            .arg(area.top() - origin.y())
                            .arg(ratio);
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached)) {
        const QSize size(int(std::ceil(area.right() - origin.x())) + 1, int(std::ceil(area.bottom() - origin.y())) + 1);
        cached = QPixmap(size * ratio);
        cached.setDevicePixelRatio(ratio);
        cached.fill(Qt::transparent);
        QPainter layers(&cached);
        layers.setRenderHint(QPainter::Antialiasing);
        const QRectF local = shadow.translated(-origin);
        constexpr int kShadowLayers = 12;
        for (int i = kShadowLayers; i >= 1; --i) {
            const double spread = kSpread * i / kShadowLayers;
            QPainterPath path;
            path.addRoundedRect(local.adjusted(-spread, -spread, spread, spread), kRadius + spread, kRadius + spread);
            layers.fillPath(path, QColor(0, 0, 0, int(0.35 * 255 / kShadowLayers * 1.6)));
        }
        layers.end();
        QPixmapCache::insert(key, cached);
    }
    p.drawPixmap(origin, cached);

    QPainterPath shape;
    shape.addRoundedRect(panel, kRadius, kRadius);
    // The backdrop is black under the glass; fill it first so the shadow does not show through.
    p.fillPath(shape, QColor(0x05, 0x06, 0x0A));
    QLinearGradient fill(panel.topLeft(), panel.bottomRight());
    fill.setColorAt(0.0, QColor(255, 255, 255, int(0.10 * 255)));
    fill.setColorAt(1.0, QColor(255, 255, 255, int(0.03 * 255)));
    p.fillPath(shape, fill);
    if (pressed || hovered)
        p.fillPath(shape, QColor(255, 255, 255, pressed ? 28 : 12));

    p.setPen(QPen(QColor(255, 255, 255, int(0.18 * 255)), 1.0));
    p.drawPath(shape);
    p.restore();
}

} // namespace glass

namespace {
QRectF panelRect(const QWidget *w)
{
    return QRectF(w->rect()).marginsRemoved(QMarginsF(glass::kShadowMargins)).adjusted(0.5, 0.5, -0.5, -0.5);
}
} // namespace

GlassPanel::GlassPanel(QWidget *parent)
    : QWidget(parent)
{
    setContentsMargins(glass::kShadowMargins);
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    glass::paintPanel(p, panelRect(this));
}

GlassCard::GlassCard(QWidget *parent)
    : QAbstractButton(parent)
{
    setContentsMargins(glass::kShadowMargins);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void GlassCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    glass::paintPanel(p, panelRect(this), isDown(), isEnabled() && underMouse());
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring = theme::kAccent;
        ring.setAlpha(160);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(panelRect(this), glass::kRadius, glass::kRadius);
    }
}

void GlassCard::keyPressEvent(QKeyEvent *event)
{
    // Enter chooses a focused card, as it would a default button; Space is handled by the base.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool GlassCard::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(panelRect(this), glass::kRadius, glass::kRadius);
    return shape.contains(pos);
}

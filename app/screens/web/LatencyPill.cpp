/*
 * Draws a rounded pill with a glowing status dot and a latency label, whose colour and text
 * lookFor picks from a Scale of two thresholds. setLatency recomputes the look, updates the
 * accessible description and asks for a new layout and a repaint. sizeHint and paintEvent share
 * the same padding, dot and gap constants, so the text is drawn where its width was measured.
 */
#include "LatencyPill.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
constexpr int kDot = 8;
constexpr int kGap = 6;
constexpr int kPadX = 10;

QFont pillFont()
{
    return theme::font(11.5);
}
} // namespace

const LatencyPill::Scale LatencyPill::kShellScale{
    40, 120, QColor(0x69, 0xF0, 0xAE), QColor(0xFF, 0xAB, 0x40), QColor(0xF4, 0x3F, 0x5E), QStringLiteral("offline")};
const LatencyPill::Scale LatencyPill::kMusicScale{
    50, 150, QColor(0x22, 0xC5, 0x5E), QColor(0xFA, 0xCC, 0x15), QColor(0xF4, 0x3F, 0x5E), QStringLiteral("\u2014")};

LatencyPill::Look LatencyPill::lookFor(std::optional<int> latencyMs, const Scale &scale)
{
    if (!latencyMs)
        return {scale.slow, scale.offline};
    // Both bounds are strict: with the shell scale, 39 ms is fast, 40 and 119 ms are medium, and
    // 120 ms is slow.
    const QColor dot = *latencyMs < scale.fastBelowMs ? scale.fast
        : *latencyMs < scale.slowFromMs               ? scale.medium
                                                      : scale.slow;
    return {dot, QStringLiteral("%1 ms").arg(*latencyMs)};
}

LatencyPill::LatencyPill(QWidget *parent, const Scale &scale)
    : QWidget(parent)
    , m_scale(scale)
    , m_look(lookFor(std::nullopt, m_scale))
{
    setObjectName(QStringLiteral("latencyPill"));
    setAccessibleName(QStringLiteral("Latency"));
    setAccessibleDescription(m_look.text);
    // Clicks pass through to whatever lies under the pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LatencyPill::setLatency(std::optional<int> latencyMs)
{
    m_look = lookFor(latencyMs, m_scale);
    setAccessibleDescription(m_look.text);
    // The text width changes with the number, so the size hint changes too.
    updateGeometry();
    update();
}

QSize LatencyPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    // For example, a text 30 px wide gives 10 + 8 + 6 + 30 + 10 = 64 px.
    return {kPadX + kDot + kGap + metrics.horizontalAdvance(m_look.text) + kPadX, 26};
}

void LatencyPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The half-pixel inset puts the 1 px outline on whole pixels, and a radius of half the height
    // rounds the ends fully: 13 at a height of 26.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(area, std::min(20.0, area.height() / 2), std::min(20.0, area.height() / 2));
    p.fillPath(pill, theme::white(0.06));
    p.setPen(QPen(QColor(255, 255, 255, 0x13), 1));
    p.drawPath(pill);

    // The dot with a soft glow of its own colour.
    const QPointF centre(kPadX + kDot / 2.0, height() / 2.0);
    QRadialGradient glow(centre, kDot / 2.0 + 6);
    QColor halo = m_look.dot;
    halo.setAlphaF(0.6);
    glow.setColorAt(0.45, halo);
    halo.setAlphaF(0.0);
    glow.setColorAt(1.0, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, kDot / 2.0 + 6, kDot / 2.0 + 6);
    p.setBrush(m_look.dot);
    p.drawEllipse(centre, kDot / 2.0, kDot / 2.0);

    p.setFont(pillFont());
    p.setPen(theme::white(0.8));
    p.drawText(QRectF(kPadX + kDot + kGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_look.text);
}

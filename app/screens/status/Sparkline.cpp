/*
 * Draws a gauge's history line. setSeries stores the series and colour, and skips the repaint when
 * both are unchanged. points maps the values into a box of a given size. paintEvent draws them as
 * one open polyline, or draws nothing when points returns an empty list.
 */
#include "Sparkline.h"

#include "services/status/StatusTexts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

Sparkline::Sparkline(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSize);
    // Mouse events pass through to whatever lies under the chart.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sparkline::setSeries(const QList<double> &series, const QColor &colour)
{
    if (series == m_series && colour == m_colour)
        return;
    m_series = series;
    m_colour = colour;
    setAccessibleDescription(series.size() >= statustexts::kMinHistoryForChart
                                 ? QStringLiteral("History of %1 values").arg(series.size())
                                 : QString());
    update();
}

QList<QPointF> Sparkline::points(const QList<double> &series, const QSizeF &box)
{
    QList<QPointF> out;
    // Below the minimum count the list is empty. As long as that minimum is at least two, last
    // stays above zero for the x division below.
    if (series.size() < statustexts::kMinHistoryForChart)
        return out;
    const qsizetype last = series.size() - 1;
    out.reserve(series.size());
    for (qsizetype i = 0; i < series.size(); ++i) {
        // NaN draws at the bottom and values are clamped to 0 to 100. In the 60 by 22 box with 4
        // values, last is 3, so x is 0, 20, 40 and 60; a value of 25 gives y = 0.75 × 22 = 16.5,
        // and 150 gives y = 0.
        const double share = std::isnan(series[i]) ? 0.0 : std::clamp(series[i] / 100.0, 0.0, 1.0);
        out.append(QPointF(double(i) * box.width() / double(last), (1.0 - share) * box.height()));
    }
    return out;
}

void Sparkline::paintEvent(QPaintEvent *)
{
    const QList<QPointF> line = points(m_series, size());
    if (line.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor stroke = m_colour;
    // The stroke always uses alpha 0.9, whatever the alpha of the given colour.
    stroke.setAlphaF(0.9);
    p.setPen(QPen(stroke, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line.constData(), int(line.size()));
}

/*
 * Fills the widget with a rounded panel and strokes a faint one-pixel border along the same path.
 */
#include "PanelPainter.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace ui {

void paintPanel(QWidget *widget, double radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the stroke inside the widget.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, theme::kPanel);
    p.setPen(QPen(theme::white(0.12), 1));
    p.drawPath(path);
}

} // namespace ui

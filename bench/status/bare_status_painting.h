#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

class StatusScreen;

// The floor for the status screen's paint: one bare QWidget that draws, with QPainter in one paint
// event, what the screen shows at one moment: the backdrop, the glass panels, every visible text in its
// font, colour and place, the chips, the bars, the history lines, the service dots and the buttons.
// copyFrom() reads all of it from a live screen once, so both draw the same thing at the same size.
class BareStatusPainting : public QWidget {
public:
    BareStatusPainting();

    void copyFrom(StatusScreen *screen);
    int items() const { return int(m_items.size()); }
    int paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Kind { Panel, Text, Chip, Bar, Line, Dot, Icon };
    struct Item {
        Item(Kind k, const QRectF &r)
            : kind(k)
            , rect(r)
        {
        }
        Kind kind;
        QRectF rect;
        QString text;
        QFont font;
        QColor colour;
        int flags = 0; // text alignment and wrapping
        double fraction = 0; // bars
        QList<QPointF> line; // history lines, in the widget's coordinates
        QPixmap pixmap; // icons
    };
    QList<Item> m_items;
    int m_paints = 0;
};

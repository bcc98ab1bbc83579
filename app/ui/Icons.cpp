/*
 * Draws line-art glyphs with QPainter and turns them into pixmaps, icons and borderless tool
 * buttons. pixmap scales the painter so the 24-unit grid fills size logical pixels at the given
 * pixel ratio, and draw picks each glyph's strokes in one switch. icon pairs a normal pixmap with
 * a faded one for the disabled state, and button wraps that icon with its label. Every glyph uses
 * one colour: strokes with a round-capped pen, solid parts by turning the brush, and sometimes off
 * the pen, to that colour.
 */
#include "Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QToolButton>

namespace icons {
namespace {
// Every glyph is drawn on a 24 × 24 grid.
void draw(QPainter &p, Glyph glyph, const QColor &c)
{
    // The 2-unit width scales with the painter set up in pixmap: at size 24 a stroke is 2 pixels
    // wide, at size 12 it is 1.
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Outlines by default; a case that fills sets the brush itself, and that lasts only to the end
    // of this call, as each pixmap gets a new painter.
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Refresh: {
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock: this
        // arc starts at 60° and sweeps 290°, leaving a 70° gap at the upper right where the
        // arrowhead sits.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(15.5, 3.5);
        head.lineTo(19.5, 5.8);
        head.lineTo(15.8, 9.0);
        p.drawPath(head);
        break;
    }
    case Glyph::Globe:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case Glyph::NetworkSearch:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        // Inside the lens, a 100° arc from 40° to 140° curves over the dot drawn next.
        p.drawArc(QRectF(6.5, 8, 6, 6), 40 * 16, 100 * 16);
        p.setBrush(c);
        p.drawEllipse(QPointF(9.5, 11.2), 1.0, 1.0);
        break;
    case Glyph::SearchOff:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Glyph::ArrowForward:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(13, 6), QPointF(19, 12));
        p.drawLine(QPointF(13, 18), QPointF(19, 12));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::BrokenImage: {
        // A picture frame torn along a zigzag, its two halves slightly apart.
        p.drawPolygon(QPolygonF({{4, 12.5}, {4, 4}, {20, 4}, {20, 10.5}, {16, 13.5}, {12, 10.5}, {8, 13.5}}));
        // Each point of the lower half lies 4 units below the matching point of the upper half's
        // zigzag, which leaves the gap between them.
        p.drawPolygon(QPolygonF({{4, 16.5}, {8, 17.5}, {12, 14.5}, {16, 17.5}, {20, 14.5}, {20, 20}, {4, 20}}));
        // Filled without an outline, so a translucent colour does not stack on itself.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(8.5, 8), 1.8, 1.8);
        break;
    }
    case Glyph::Menu:
        for (double y : {7.0, 12.0, 17.0})
            p.drawLine(QPointF(4, y), QPointF(20, y));
        break;
    case Glyph::ArrowBack:
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawLine(QPointF(11, 6), QPointF(5, 12));
        p.drawLine(QPointF(11, 18), QPointF(5, 12));
        break;
    case Glyph::MusicNote:
        // The stem rises from the head's right edge (11.5 + 3.5 = 15), and a short flag slants
        // down from its top.
        p.drawLine(QPointF(15, 17), QPointF(15, 4));
        p.drawLine(QPointF(15, 4), QPointF(20, 6));
        p.drawEllipse(QPointF(11.5, 17), 3.5, 3);
        break;
    case Glyph::Photos:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        // The edge of a second frame shows at the lower left behind the front one, and a zigzag is
        // drawn inside the front one.
        p.drawPolyline(QPolygonF({{3, 7}, {3, 21}, {17, 21}}));
        p.drawPolyline(QPolygonF({{9, 15}, {13, 10}, {16, 13}, {19, 11}}));
        break;
    case Glyph::Movie:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        // Three slanted strokes, each 3 units wide, centred at x = 7, 12 and 17 between the top
        // edge and the line at y = 9.
        for (double x : {7.0, 12.0, 17.0})
            p.drawLine(QPointF(x - 1.5, 5), QPointF(x + 1.5, 9));
        break;
    case Glyph::EventNote:
        p.drawRoundedRect(QRectF(4, 5, 16, 16), 2, 2);
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    case Glyph::Pulse:
        // Flat at both ends, with one rise and fall between x = 7 and x = 17.
        p.drawPolyline(QPolygonF({{2, 12}, {7, 12}, {9.5, 6}, {13, 18}, {15.5, 10}, {17, 12}, {22, 12}}));
        break;
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // The shackle is the upper half of an 8 × 12 ellipse, whose ends reach down to y = 10; the
        // two short lines join them to the body's top at 10.5.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 10), QPointF(16, 10.5));
        break;
    case Glyph::Swap:
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawLine(QPointF(15, 4), QPointF(19, 8));
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawLine(QPointF(9, 20), QPointF(5, 16));
        break;
    case Glyph::Unlink:
        // The left half-ring (from 90°, sweeping 180°) and the right one (from -90°) open away
        // from each other; their stubs stop at x = 9 and x = 15, leaving the break between them.
        p.drawArc(QRectF(2, 7, 10, 10), 90 * 16, 180 * 16);
        p.drawArc(QRectF(12, 7, 10, 10), -90 * 16, 180 * 16);
        p.drawLine(QPointF(7, 7), QPointF(9, 7));
        p.drawLine(QPointF(7, 17), QPointF(9, 17));
        p.drawLine(QPointF(15, 7), QPointF(17, 7));
        p.drawLine(QPointF(15, 17), QPointF(17, 17));
        break;
    case Glyph::Sparkle: {
        // A four-pointed star with a small one beside it.
        QPainterPath star;
        // Each quadTo bends toward a control point close to the centre (10, 11), so all four sides
        // curve inward toward the points.
        star.moveTo(10, 3);
        star.quadTo(11, 10, 17, 11);
        star.quadTo(11, 12, 10, 19);
        star.quadTo(9, 12, 3, 11);
        star.quadTo(9, 10, 10, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(star);
        p.drawEllipse(QPointF(18.5, 18.5), 2, 2);
        break;
    }
    case Glyph::CheckCircle:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPolyline(QPolygonF({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
        break;
    case Glyph::Info:
        // A ring with an "i".
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 7.8), 1.2, 1.2);
        break;
    case Glyph::Bell:
    case Glyph::BellRinging:
    case Glyph::BellOff: {
        // The three bells share this body and clapper and differ only in the mark added after
        // them.
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.cubicTo(17, 15, 17.5, 13, 17.5, 10.5);
        bell.cubicTo(17.5, 7, 15, 4.5, 12, 4.5);
        bell.cubicTo(9, 4.5, 6.5, 7, 6.5, 10.5);
        bell.cubicTo(6.5, 13, 7, 15, 5, 17);
        p.drawPath(bell);
        // From 180° round to 360°: the lower half of a small ellipse under the rim, the clapper.
        p.drawArc(QRectF(10, 17.5, 4, 3.5), 180 * 16, 180 * 16);
        if (glyph == Glyph::BellRinging) {
            // Two short strokes either side of the crown: it rings.
            p.drawArc(QRectF(1.5, 4, 6, 9), 110 * 16, 70 * 16);
            p.drawArc(QRectF(16.5, 4, 6, 9), 0, 70 * 16);
        } else if (glyph == Glyph::BellOff) {
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        }
        break;
    }
    case Glyph::Calendar:
        // A page with two rings on top, a header line and a day marked.
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(13.5, 13.5, 3.5, 3.5), 0.8, 0.8);
        break;
    case Glyph::Clock:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // One hand runs 5 units straight up from the centre, the other down to the right.
        p.drawPolyline(QPolygonF({{12, 7}, {12, 12}, {15.5, 14}}));
        break;
    case Glyph::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Heart:
    case Glyph::HeartOutline: {
        QPainterPath heart;
        // Starts at the bottom point, runs up the left lobe, dips into the notch at (12, 6.3),
        // over the right lobe and back down; closing the path gives the filled variant a whole
        // shape.
        heart.moveTo(12, 20.5);
        heart.cubicTo(4, 14.5, 2.5, 11, 2.5, 8.2);
        heart.cubicTo(2.5, 5.4, 4.7, 3.5, 7.3, 3.5);
        heart.cubicTo(9.3, 3.5, 11, 4.6, 12, 6.3);
        heart.cubicTo(13, 4.6, 14.7, 3.5, 16.7, 3.5);
        heart.cubicTo(19.3, 3.5, 21.5, 5.4, 21.5, 8.2);
        heart.cubicTo(21.5, 11, 20, 14.5, 12, 20.5);
        heart.closeSubpath();
        // HeartOutline draws the same path with no brush.
        if (glyph == Glyph::Heart)
            p.setBrush(c);
        p.drawPath(heart);
        break;
    }
    case Glyph::Share:
        // Three joined nodes.
        p.drawLine(QPointF(8.5, 10.8), QPointF(15.5, 6.7));
        p.drawLine(QPointF(8.5, 13.2), QPointF(15.5, 17.3));
        p.drawEllipse(QPointF(18, 5.5), 2.6, 2.6);
        p.drawEllipse(QPointF(6, 12), 2.6, 2.6);
        p.drawEllipse(QPointF(18, 18.5), 2.6, 2.6);
        break;
    case Glyph::Delete:
        // A bin with a lid.
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({{9.5, 6.5}, {9.5, 4}, {14.5, 4}, {14.5, 6.5}}));
        p.drawPolyline(QPolygonF({{6, 6.5}, {7, 20}, {17, 20}, {18, 6.5}}));
        p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case Glyph::ChevronLeft: p.drawPolyline(QPolygonF({{15, 5}, {8, 12}, {15, 19}})); break;
    case Glyph::ChevronRight: p.drawPolyline(QPolygonF({{9, 5}, {16, 12}, {9, 19}})); break;
    case Glyph::Error:
        // A ring with an exclamation mark.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 16.5), 1.2, 1.2);
        break;
    case Glyph::Padlock: {
        // An outline: the shackle over a rounded body with a keyhole.
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 8);
        // arcTo from 180° with a sweep of -180° runs clockwise over the top of the 8 × 8 circle,
        // from (8, 8) to (16, 8).
        shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.drawLine(QPointF(12, 15), QPointF(12, 17));
        break;
    }
    case Glyph::Fingerprint:
        // Ridges as nested arches, open at the bottom.
        p.drawArc(QRectF(3, 3, 18, 18), 25 * 16, 130 * 16);
        p.drawArc(QRectF(6, 6, 12, 12), 0, 180 * 16);
        p.drawLine(QPointF(6, 12), QPointF(6, 16));
        p.drawLine(QPointF(18, 12), QPointF(18, 15));
        p.drawArc(QRectF(9, 9, 6, 6), 0, 180 * 16);
        p.drawLine(QPointF(9, 12), QPointF(9, 20));
        p.drawLine(QPointF(15, 12), QPointF(15, 21));
        p.drawLine(QPointF(12, 12.5), QPointF(12, 21));
        break;
    case Glyph::Microphone:
        // A capsule on a stand.
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // The lower half of a ring around the capsule makes the holder, and the stand starts at
        // its bottom, y = 17.
        p.drawArc(QRectF(6, 7, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17), QPointF(12, 20.5));
        p.drawLine(QPointF(9, 20.5), QPointF(15, 20.5));
        break;
    case Glyph::Search:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        break;
    case Glyph::SortAZ: {
        // "A" over "Z" beside a downward arrow.
        p.drawPolyline(QPolygonF({{3, 11}, {6, 3}, {9, 11}}));
        p.drawLine(QPointF(4.2, 8), QPointF(7.8, 8));
        p.drawPolyline(QPolygonF({{3, 14}, {9, 14}, {3, 21}, {9, 21}}));
        p.drawLine(QPointF(17, 4), QPointF(17, 20));
        p.drawPolyline(QPolygonF({{13.5, 16.5}, {17, 20}, {20.5, 16.5}}));
        break;
    }
    case Glyph::Shuffle:
        // The other path is split around this one, ending at (9.5, 13.9) and resuming at (12.5,
        // 10.1), so where they cross at (11, 12) it shows a gap.
        p.drawPolyline(QPolygonF({{3, 7}, {7, 7}, {15, 17}, {20, 17}}));
        p.drawPolyline(QPolygonF({{3, 17}, {7, 17}, {9.5, 13.9}}));
        p.drawPolyline(QPolygonF({{12.5, 10.1}, {15, 7}, {20, 7}}));
        p.drawPolyline(QPolygonF({{17.5, 4.5}, {20, 7}, {17.5, 9.5}}));
        p.drawPolyline(QPolygonF({{17.5, 14.5}, {20, 17}, {17.5, 19.5}}));
        break;
    case Glyph::Download:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7), QPointF(12, 15.5));
        p.drawPolyline(QPolygonF({{8.5, 12.5}, {12, 16}, {15.5, 12.5}}));
        break;
    case Glyph::DownloadDone:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPolyline(QPolygonF({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
        break;
    case Glyph::Equalizer:
        // This 2.6-unit pen replaces the one set at the top for all three bars.
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 20), QPointF(6, 11));
        p.drawLine(QPointF(12, 20), QPointF(12, 4));
        p.drawLine(QPointF(18, 20), QPointF(18, 8));
        break;
    case Glyph::Play:
        p.setBrush(c);
        // Filled and stroked: the 2-unit pen's round joins round the triangle's corners.
        p.drawPolygon(QPolygonF({{8, 5}, {19, 12}, {8, 19}}));
        break;
    case Glyph::Pause:
        // No pen, so each bar is exactly 4 units wide.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
        break;
    case Glyph::SkipPrevious:
        p.setBrush(c);
        // The brush fills only the triangle; the line is stroked as usual.
        p.drawLine(QPointF(6, 6), QPointF(6, 18));
        p.drawPolygon(QPolygonF({{18, 6}, {9, 12}, {18, 18}}));
        break;
    case Glyph::SkipNext:
        p.setBrush(c);
        p.drawLine(QPointF(18, 6), QPointF(18, 18));
        p.drawPolygon(QPolygonF({{6, 6}, {15, 12}, {6, 18}}));
        break;
    case Glyph::Lyrics:
        // A page of lines with a note at its corner.
        p.drawRoundedRect(QRectF(3, 4, 13, 16), 2, 2);
        p.drawLine(QPointF(6, 9), QPointF(13, 9));
        p.drawLine(QPointF(6, 13), QPointF(13, 13));
        p.drawLine(QPointF(6, 17), QPointF(10, 17));
        // The note's stem stands at x = 20, at the head's right edge (18.5 + 1.6).
        p.drawLine(QPointF(20, 16), QPointF(20, 8));
        p.drawEllipse(QPointF(18.5, 17), 1.6, 1.4);
        break;
    case Glyph::CloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        cloud.cubicTo(3, 18, 2.5, 12.5, 6.5, 12);
        cloud.cubicTo(7, 6.5, 15, 5.5, 16.5, 10.5);
        cloud.cubicTo(21, 10.5, 22, 18, 17, 18);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case Glyph::MoreVert:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (double y : {5.5, 12.0, 18.5})
            p.drawEllipse(QPointF(12, y), 1.9, 1.9);
        break;
    case Glyph::LibraryMusic:
        // The Photos frames, with a small note inside the front one in place of the zigzag.
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({{3, 7}, {3, 21}, {17, 21}}));
        p.drawLine(QPointF(15, 13), QPointF(15, 6));
        p.drawLine(QPointF(15, 6), QPointF(18, 7));
        p.drawEllipse(QPointF(13, 13), 2, 1.7);
        break;
    }
}
} // namespace

QPixmap pixmap(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio)
{
    // The backing store has size × ratio device pixels (size 24 at ratio 2 gives 48 × 48), while
    // painting stays in logical units through the ratio set next.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap's contents are undefined, so it is cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto size logical pixels: at size 18 the factor is 0.75, so a 2-unit
    // stroke becomes 1.5 pixels.
    p.scale(size / 24.0, size / 24.0);
    draw(p, glyph, colour);
    return pm;
}

QIcon icon(Glyph glyph, const QColor &colour, int size)
{
    QIcon result;
    result.addPixmap(pixmap(glyph, colour, size), QIcon::Normal);
    // The disabled pixmap keeps the hue at 35 % of the colour's own alpha: an opaque colour gives
    // 0.35, one at 0.5 gives 0.175.
    QColor faded = colour;
    faded.setAlphaF(colour.alphaF() * 0.35f);
    result.addPixmap(pixmap(glyph, faded, size), QIcon::Disabled);
    return result;
}

} // namespace icons

namespace icons {

QToolButton *button(Glyph glyph, const QColor &colour, int size, const QString &label, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(icon(glyph, colour, size));
    b->setIconSize(QSize(size, size));
    // The label is the button's only text: it reaches the user as the tooltip and, for assistive
    // technology, as the accessible name.
    b->setToolTip(label);
    b->setAccessibleName(label);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; padding: 6px; }"
                                    "QToolButton:hover { background: rgba(255,255,255,20); }"));
    return b;
}

} // namespace icons

/*
 * Paints each grid tile in layers. First comes the backing with the picture. When no picture is
 * shown, the bare backing is drawn instead, with a faint broken-image or film icon after a failed
 * load. Then come, for videos, the play symbol and the name; the heart for favourites; and a focus
 * outline. The picture comes from TileImages::look at the tile's size in device pixels. painted
 * combines backing, rounded clip and cover-cut picture into one image, cached in m_painted by the
 * picture's cacheKey and pixel size, so later frames only draw a copy. The tile sits in its grid
 * cell, inset by half the gap.
 */
#include "ThumbnailDelegate.h"

#include "Icons.h"
#include "ThumbnailGrid.h"
#include "ThumbnailModel.h"
#include "TileImages.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kRadius = 8;
const QColor kBacking = QColor::fromRgba(0xD1080A10);
const QColor kHeart = QColor::fromRgba(0xFFFF4081);
const QColor kPlay = QColor::fromRgba(0xB3FFFFFF);
const QColor kFocus = QColor::fromRgba(0xFF38BDF8);

// The part of `image` that covers `box` when scaled (the overflow cut evenly from both sides).
QRectF coverSource(const QImage &image, const QSizeF &box)
{
    // The larger of the two ratios makes the picture fill both sides. For example, a 400x200 image
    // in a 100x100 box: scale = max(0.25, 0.5) = 0.5, used = 200x200 and the source starts at
    // (100, 0), which is the middle square.
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF used(box.width() / scale, box.height() / scale);
    return QRectF(QPointF((image.width() - used.width()) / 2, (image.height() - used.height()) / 2), used);
}

void paintPlaySymbol(QPainter &p, const QRectF &tile)
{
    // The ring's diameter is 34% of the tile's shorter side, and its line is at least 2 pixels
    // wide.
    const qreal diameter = std::min(tile.width(), tile.height()) * 0.34;
    const QRectF ring(tile.center() - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
    p.setPen(QPen(kPlay, std::max(2.0, diameter / 16)));
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(ring);
    const qreal side = diameter * 0.38;
    // The triangle's centre sits right of the ring's centre by 12% of its side.
    const QPointF c = ring.center() + QPointF(side * 0.12, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(kPlay);
    p.drawPolygon(QPolygonF(
        {c + QPointF(-side / 2, -side * 0.58), c + QPointF(side * 0.62, 0), c + QPointF(-side / 2, side * 0.58)}));
}

void paintName(QPainter &p, const QRectF &tile, const QString &name)
{
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // The name's box is one text line high along the tile's bottom, inset 8 on every side, and
    // names longer than it end in an ellipsis.
    const QRectF line = tile.adjusted(8, tile.height() - metrics.height() - 8, -8, -8);
    const QString shown = metrics.elidedText(name, Qt::ElideRight, line.width());
    // A dark copy offset by one pixel down and right is drawn first, then the white text over it.
    p.setPen(QColor(0, 0, 0, 200));
    p.drawText(line.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.setPen(Qt::white);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

ThumbnailDelegate::ThumbnailDelegate(ThumbnailGrid *grid, TileImages *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_grid(grid)
    , m_images(images)
{
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const TileShape &shape = m_grid->shape();
    // The cell is the tile plus one gap each way, the same as the grid size relayout sets, so the
    // list's cells and the delegate agree.
    return m_grid->tileSize() + QSize(shape.gap, shape.gap);
}

QImage ThumbnailDelegate::painted(const QImage &picture, QSizeF tile, qreal ratio) const
{
    // The pixel sizes are rounded up. For example, a 157-wide tile at ratio 1.25 gives 196.25, so
    // 197 pixels.
    const QSize pixels(int(std::ceil(tile.width() * ratio)), int(std::ceil(tile.height() * ratio)));
    // cacheKey differs between different image data, so another picture or another pixel size
    // never reuses an entry.
    const QString key = QStringLiteral("%1 %2x%3").arg(picture.cacheKey()).arg(pixels.width()).arg(pixels.height());
    if (const QImage *kept = m_painted.object(key))
        return *kept;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill keeps the corners outside the rounded path see-through.
    image.fill(Qt::transparent);
    // With the ratio set, drawing at the logical tile size fills every device pixel, and paint
    // places the result at the tile's logical size.
    image.setDevicePixelRatio(ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(QPointF(0, 0), tile);
        QPainterPath rounded;
        rounded.addRoundedRect(box, kRadius, kRadius);
        p.fillPath(rounded, kBacking);
        p.setClipPath(rounded);
        p.drawImage(box, picture, coverSource(picture, tile));
    }
    // The cost is the image's byte size, capped at the whole budget so that even an oversized tile
    // is kept, at the price of pushing everything else out.
    m_painted.insert(key, new QImage(image), int(std::min<qint64>(image.sizeInBytes(), kPaintedBudgetBytes)));
    return image;
}

void ThumbnailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TileShape &shape = m_grid->shape();
    const QSize size = m_grid->tileSize();
    // The tile is inset by half the gap within its cell, on the left and top.
    const QRectF tile(QPointF(option.rect.x() + shape.gap / 2.0, option.rect.y() + shape.gap / 2.0), size);
    QPainterPath rounded;
    rounded.addRoundedRect(tile, kRadius, kRadius);

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const QString image = index.data(ThumbnailModel::ImageRole).toString();
    // A painter without a device paints at ratio 1.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    TileImages::Look look;
    if (!image.isEmpty()) {
        // These pixels are rounded the same way as in painted, and they are the size TileImages
        // keys the picture by.
        const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
        // look also starts the load the first time a picture is asked for at that size.
        look = m_images->look(image, pixels);
    }
    if (!image.isEmpty() && look.state == TileImages::State::Shown && !look.image.isNull()) {
        // Backing and picture together, made once.
        p.drawImage(tile.topLeft(), painted(look.image, tile.size(), ratio));
    } else {
        p.fillPath(rounded, kBacking);
        // While loading, the tile shows only its backing; after a failure, a faint icon as well.
        if (!image.isEmpty() && look.state == TileImages::State::Failed) {
            // A video's film stands behind its play symbol, larger than it, rather than hidden under it.
            const qreal share = shape.video ? 0.62 : 1.0 / 3;
            // The icon's side is the tile's shorter side times the share, at least 16. For
            // example, a 136-wide square photo tile gives 45.
            const int side = std::max(16, int(std::min(tile.width(), tile.height()) * share));
            const QColor faint(255, 255, 255, 77);
            const QPixmap icon =
                icons::pixmap(shape.video ? icons::Glyph::Movie : icons::Glyph::BrokenImage, faint, side, ratio);
            p.drawPixmap(QRectF(tile.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), icon,
                         QRectF(icon.rect()));
        }
    }
    // A video's overlays are drawn whatever state its picture is in.
    if (shape.video) {
        paintPlaySymbol(p, tile);
        paintName(p, tile, index.data(Qt::DisplayRole).toString());
    }
    if (index.data(ThumbnailModel::FavoriteRole).toBool()) {
        const int side = 18;
        const QPixmap heart = icons::pixmap(icons::Glyph::Heart, kHeart, side, p.device()->devicePixelRatioF());
        // The heart sits in the tile's top right corner, 6 pixels in from both edges.
        p.drawPixmap(QRectF(tile.right() - side - 6, tile.top() + 6, side, side), heart, QRectF(heart.rect()));
    }
    // The outline shows only while the grid itself has focus, so focus elsewhere hides it even on
    // the current tile.
    if (option.state & QStyle::State_HasFocus && m_grid->hasFocus()) {
        p.setPen(QPen(kFocus, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
    // This undoes the pens, brushes, font and clip changes so the view's painter is as it came.
    p.restore();
}

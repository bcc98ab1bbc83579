#pragma once

#include <QCache>
#include <QImage>
#include <QStyledItemDelegate>

class ThumbnailGrid;
class TileImages;

// Paints one tile of a ThumbnailGrid: the dark backing with rounded corners, the picture cut to cover
// it (asked of TileImages at the tile's size in device pixels), the heart of a favourite and, for
// videos, the play symbol and the name with a shadow. Names are drawn as plain text.
class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ThumbnailDelegate(ThumbnailGrid *grid, TileImages *images, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Tiles as painted, at most this many bytes: a few screenfuls.
    static constexpr int kPaintedBudgetBytes = 16 * 1024 * 1024;

private:
    // The picture as its tile shows it (on its backing, cut to cover, corners rounded), made once per
    // picture and size: a rounded clip and a scaled draw on every frame cost far more than a copy.
    QImage painted(const QImage &picture, QSizeF tile, qreal ratio) const;

    ThumbnailGrid *m_grid;
    TileImages *m_images;
    mutable QCache<QString, QImage> m_painted{kPaintedBudgetBytes};
};

#pragma once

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

private:
    ThumbnailGrid *m_grid;
    TileImages *m_images;
};

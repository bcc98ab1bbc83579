#pragma once

#include <QListView>
#include <QSet>

class TileImages;

// How a grid's tiles are laid out and what each shows besides its picture.
struct TileShape {
    int maxWidth = 160; // logical pixels; as many columns as fit, each at most this wide
    int gap = 6; // between tiles, both ways
    double aspect = 1.0; // width / height
    bool video = false; // a play symbol and the name on the picture; a film icon for a missing poster
};

// A scrolling grid of picture tiles over a ThumbnailModel: only the tiles in view are painted or
// loaded (a list view with uniform cells), so ten thousand tiles cost what a screenful does. Arrow keys
// move between tiles; Enter, Space or a click opens one.
class ThumbnailGrid : public QListView {
    Q_OBJECT
public:
    ThumbnailGrid(TileShape shape, TileImages *images, QWidget *parent = nullptr);

    const TileShape &shape() const { return m_shape; }
    // The size of one tile (without the gap) at the current width.
    QSize tileSize() const;
    int columns() const { return m_columns; }
    // How far the grid's content reaches below its visible part, from the number of tiles rather than
    // the view's layout (which is done later), so it is right as soon as tiles are added.
    double pixelsBelowView() const;
    // The rows whose tiles are (partly) in view.
    QList<int> visibleRows() const;
    // The tile's rectangle in the viewport (row's place, without the gap).
    QRect tileRect(int row) const;

signals:
    void tileActivated(int row);
    // The view moved, grew or got more tiles: a screen that pages checks whether to ask for more.
    void moved();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    int layoutWidth() const;
    void relayout();
    void scheduleVisibleCheck();
    void dropWhatLeftTheView();

    TileShape m_shape;
    TileImages *m_images;
    int m_columns = 1;
    int m_tileWidth = 0;
    bool m_checkScheduled = false;
};

/*
 * A QListView set up as a wrapping, left-to-right grid of equal cells. relayout works out the cell
 * size from the viewport's width and the TileShape and sets it as the grid size, and the delegate
 * reads tileSize and shape back to paint. Scrolling, resizing and inserted rows each schedule at
 * most one deferred check per event-loop turn. That check tells TileImages which pictures are
 * still in view, so anything that left is let go; the same events emit moved. When TileImages
 * reports a picture ready, only visible tiles showing that picture are repainted. visibleRows
 * works from the scroll offset and column count.
 */
#include "ThumbnailGrid.h"

#include "ThumbnailDelegate.h"
#include "ThumbnailModel.h"
#include "TileImages.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>

ThumbnailGrid::ThumbnailGrid(TileShape shape, TileImages *images, QWidget *parent)
    : QListView(parent)
    , m_shape(shape)
    , m_images(images)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setMovement(QListView::Static);
    setSpacing(0);
    // With no selection, the arrow keys still move the current index, which Enter and Space open.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; outline: none; }"
        " QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 2px; min-height: 32px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    verticalScrollBar()->setSingleStep(24);
    // The delegate is parented to the grid and keeps a pointer back to it for the shape and the
    // tile size.
    setItemDelegate(new ThumbnailDelegate(this, images, this));

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit tileActivated(index.row());
    });
    // Scrolling changes which tiles are in view, so the check is scheduled and paging screens are
    // told.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scheduleVisibleCheck();
        emit moved();
    });
    connect(images, &TileImages::ready, this, [this](const QString &image) {
        // Only tiles in view load: repaint those that show this picture (a poster may serve several).
        if (!model())
            return;
        for (int row : visibleRows()) {
            // The match is by picture path, so every visible tile sharing that picture is
            // repainted.
            if (model()->index(row, 0).data(ThumbnailModel::ImageRole).toString() == image)
                viewport()->update(tileRect(row));
        }
    });
    relayout();
}

QSize ThumbnailGrid::tileSize() const
{
    // The height comes from the aspect. For example, width 154 at aspect 16/9 gives 86.6, rounded
    // to 87.
    return QSize(m_tileWidth, int(std::lround(m_tileWidth / m_shape.aspect)));
}

QRect ThumbnailGrid::tileRect(int row) const
{
    // Without a model, or for a row the view has not laid out, the rectangle is invalid and an
    // empty one is returned.
    const QRect cell = visualRect(model() ? model()->index(row, 0) : QModelIndex());
    if (!cell.isValid())
        return {};
    const int half = m_shape.gap / 2;
    // Half the gap, rounded down, puts the tile inside its cell.
    return QRect(cell.topLeft() + QPoint(half, half), tileSize());
}

int ThumbnailGrid::layoutWidth() const
{
    // The list lays its items out as if the vertical bar were there, shown or not, and starts a new
    // line where a cell would reach the bound: columns sized to the bare viewport would not fit, and
    // the last one would wrap to a line of its own.
    int width = maximumViewportSize().width() - 1;
    const QScrollBar *bar = verticalScrollBar();
    // The bar's width is taken off only when the bar may appear and the style draws it beside the
    // content rather than over it.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar))
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return width;
}

void ThumbnailGrid::relayout()
{
    const int width = layoutWidth();
    const int cell = m_shape.maxWidth + m_shape.gap;
    // The column count is as few as keep each cell at most maxWidth plus the gap. For example,
    // width 1000, maxWidth 160 and gap 6 give a cell of 166 and ceil(6.02) = 7 columns.
    m_columns = std::max(1, int(std::ceil(double(width) / cell)));
    // In that example, 1000 / 7 - 6 gives a tile width of 136; the width is never below 1.
    m_tileWidth = std::max(1, width / m_columns - m_shape.gap);
    const QSize tile = tileSize();
    setGridSize(QSize(tile.width() + m_shape.gap, tile.height() + m_shape.gap));
    // A new cell size can bring other tiles into view.
    scheduleVisibleCheck();
}

double ThumbnailGrid::pixelsBelowView() const
{
    const int count = model() ? model()->rowCount() : 0;
    // Lines are rounded up. For example, 25 tiles in 7 columns make 4 lines.
    const int rows = (count + m_columns - 1) / m_columns;
    const double content = double(rows) * gridSize().height();
    const double seen = verticalScrollBar()->value() + viewport()->height();
    // The result is never negative, even when the view shows more than the content.
    return std::max(0.0, content - seen);
}

QList<int> ThumbnailGrid::visibleRows() const
{
    QList<int> rows;
    const int count = model() ? model()->rowCount() : 0;
    // At least 1, so the division holds before any grid size is set.
    const int cellHeight = std::max(1, gridSize().height());
    const int top = verticalScrollBar()->value();
    const int firstLine = top / cellHeight;
    const int lastLine = (top + viewport()->height()) / cellHeight;
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int column = 0; column < m_columns; ++column) {
            const int row = line * m_columns + column;
            // Rows stop at the model's end, so a short last line yields only its real tiles.
            if (row >= count)
                return rows;
            rows.append(row);
        }
    }
    return rows;
}

void ThumbnailGrid::scheduleVisibleCheck()
{
    // However many scrolls or inserts come in one turn, one check follows.
    if (m_checkScheduled)
        return;
    m_checkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before the check, so a later event can schedule another one.
        m_checkScheduled = false;
        dropWhatLeftTheView();
    });
}

void ThumbnailGrid::dropWhatLeftTheView()
{
    QSet<QString> visible;
    if (model()) {
        for (int row : visibleRows())
            visible.insert(model()->index(row, 0).data(ThumbnailModel::ImageRole).toString());
    }
    // Without a model the set is empty, so every picture and load is let go.
    m_images->keepOnly(visible);
}

void ThumbnailGrid::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter, Space and Return open the current tile only when there is one; otherwise the key
        // goes on to the list view.
        if (currentIndex().isValid()) {
            emit tileActivated(currentIndex().row());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // The screen's, not the view's: it goes back.
        event->ignore();
        return;
    default: break;
    }
    QListView::keyPressEvent(event);
}

bool ThumbnailGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // The base class handles the resize first; relayout then works from the new width.
        const bool handled = QListView::viewportEvent(event);
        relayout();
        emit moved();
        return handled;
    }
    return QListView::viewportEvent(event);
}

void ThumbnailGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base class learns of the rows first, so the deferred check and moved see them.
    QListView::rowsInserted(parent, start, end);
    scheduleVisibleCheck();
    emit moved();
}

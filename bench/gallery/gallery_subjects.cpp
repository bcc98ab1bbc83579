/*
 * Adapts two galleries to one measuring interface: the app's Photos screen, wired to the shared
 * image loader, and a bare list view driven by BareGallery. Each subject reports its layout (cell,
 * columns, tile), its record counts, and whether a given row's picture is on screen; the base
 * class turns that into the rows in view, whether all of them are shown, and the shown share. Both
 * forward their own readiness and record signals to changed, which the benchmark waits on. The
 * screen counts decodes through a hook on the loader that it installs in its constructor and
 * removes in its destructor.
 */
#include "gallery_subjects.h"

#include "bare_gallery.h"
#include "screens/gallery/GalleryScreen.h"
#include "services/images/ImageLoader.h"
#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QList<int> GallerySubject::visibleRows() const
{
    QList<int> rows;
    const QSize c = cell();
    const int count = this->rows();
    if (c.isEmpty() || count == 0)
        return rows;
    const int top = view()->verticalScrollBar()->value();
    const int height = view()->viewport()->height();
    const int firstLine = top / c.height();
    const int lastLine = (top + height - 1) / c.height();
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int column = 0; column < columns(); ++column) {
            const int row = line * columns() + column;
            if (row >= count)
                return rows;
            rows.append(row);
        }
    }
    return rows;
}

// False with no rows in view, so an empty grid never counts as a finished screenful.
bool GallerySubject::screenfulShown() const
{
    const QList<int> rows = visibleRows();
    return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [this](int row) { return shown(row); });
}

double GallerySubject::shownShare() const
{
    const QList<int> rows = visibleRows();
    if (rows.isEmpty())
        return 0;
    return double(std::count_if(rows.begin(), rows.end(), [this](int row) { return shown(row); })) / rows.size();
}

namespace {

// Incremented from whichever thread decodes, hence atomic; shared by every ScreenSubject in the
// process.
QAtomicInt g_decodes;
QAtomicInt g_guiDecodes;

class ScreenSubject : public GallerySubject {
public:
    ScreenSubject(const OrvaneServer &server, QSize window)
    {
        // Installed before the screen is made, so decodes triggered by its construction are
        // counted too; a decode on the application's main thread also counts as a GUI decode.
        ImageLoader::instance().setDecodeHook([](const QString &) {
            g_decodes.ref();
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                g_guiDecodes.ref();
        });
        m_screen = std::make_unique<GalleryScreen>(server);
        m_screen->resize(window);
        // The screen's tile image store, looked up among its children; shown() asks it what a tile
        // paints.
        m_images = m_screen->findChild<TileImages *>();
        connect(m_images, &TileImages::ready, this, &GallerySubject::changed);
        // Both a model reset and inserted rows change the rows in view, so either signals a
        // change.
        connect(m_screen->grid()->model(), &QAbstractItemModel::modelReset, this, &GallerySubject::changed);
        connect(m_screen->grid()->model(), &QAbstractItemModel::rowsInserted, this, &GallerySubject::changed);
    }
    // Removing the hook stops later loads elsewhere in the process from being counted.
    ~ScreenSubject() override { ImageLoader::instance().setDecodeHook({}); }

    QWidget *window() const override { return m_screen.get(); }
    QAbstractItemView *view() const override { return m_screen->grid(); }
    QSize cell() const override { return m_screen->grid()->gridSize(); }
    int columns() const override { return m_screen->grid()->columns(); }
    QSize tile() const override { return m_screen->grid()->tileSize(); }
    int rows() const override { return m_screen->grid()->model()->rowCount(); }
    qint64 total() const override { return m_screen->paging().total(); }
    void askForMore() override
    {
        // The tiles just added laid out first (the view does it later by itself), so the end is theirs.
        m_screen->grid()->doItemsLayout();
        QScrollBar *bar = m_screen->grid()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    qint64 decodedBytes() const override { return ImageLoader::instance().decodedCache().bytes(); }
    int decodes() const override { return g_decodes.loadRelaxed(); }
    int decodesOnGuiThread() const override { return g_guiDecodes.loadRelaxed(); }

protected:
    bool shown(int row) const override
    {
        ThumbnailGrid *grid = m_screen->grid();
        const QString image = grid->model()->index(row, 0).data(ThumbnailModel::ImageRole).toString();
        const qreal ratio = grid->viewport()->devicePixelRatioF();
        // The tile size in device pixels, rounded up: a 180 by 180 tile at ratio 1.25 needs a 225
        // by 225 picture.
        const QSize pixels(int(std::ceil(tile().width() * ratio)), int(std::ceil(tile().height() * ratio)));
        // What the tile's paint shows; only looked at: asking the tile's look would start its load, at
        // whatever size the grid had before its first layout.
        return m_images->shows(image, pixels);
    }

private:
    std::unique_ptr<GalleryScreen> m_screen;
    TileImages *m_images = nullptr;
};

class BareSubject : public GallerySubject {
public:
    BareSubject(const OrvaneServer &server, QSize window, QRect viewport, QSize cell, QSize tile)
        : m_cell(cell)
        , m_tile(tile)
    {
        const QUrl base = server.url();
        m_window = std::make_unique<QWidget>();
        m_window->resize(window);
        // The bare view takes the tile and cell sizes the screen reported, so both grids lay out
        // the same cells.
        m_gallery = new BareGallery(base, tile, cell, m_window.get());
        QListView *list = m_gallery->view();
        list->setParent(m_window.get());
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const int bar = list->verticalScrollBar()->sizeHint().width();
        // Widened by the scroll bar's width so the viewport itself has the width the screen's
        // viewport had.
        list->setGeometry(viewport.x(), viewport.y(), viewport.width() + bar, viewport.height());
        list->show(); // a new parent hides a widget
        // Both a finished picture and newly listed records can change what visibleRows and shown
        // report.
        connect(m_gallery, &BareGallery::imageReady, this, &GallerySubject::changed);
        connect(m_gallery, &BareGallery::recordsAdded, this, &GallerySubject::changed);
        m_gallery->start();
    }

    QWidget *window() const override { return m_window.get(); }
    QAbstractItemView *view() const override { return m_gallery->view(); }
    // Before a second line exists the given cell is used; after it, the height is the distance
    // between the first and second line's tops, e.g. 0 and 212 give 212.
    QSize cell() const override
    {
        // The view's own pitch, once it has a second line.
        QListView *list = m_gallery->view();
        const int next = columns();
        if (next < m_gallery->rowCount())
            return QSize(m_cell.width(),
                         list->visualRect(m_gallery->index(next)).top() - list->visualRect(m_gallery->index(0)).top());
        return m_cell;
    }
    // Counts cells until the first one that starts lower; that count is cached only once found,
    // and until then all rows share a line, giving the row count, or 1 when empty.
    int columns() const override
    {
        if (m_columns > 0)
            return m_columns;
        // Where the view put its second line: icon mode lays out cells itself.
        QListView *list = m_gallery->view();
        const int count = m_gallery->rowCount();
        const int top = count > 0 ? list->visualRect(m_gallery->index(0)).top() : 0;
        for (int row = 1; row < count; ++row) {
            if (list->visualRect(m_gallery->index(row)).top() != top)
                return m_columns = row;
        }
        return std::max(1, count);
    }
    QSize tile() const override { return m_tile; }
    int rows() const override { return m_gallery->rowCount(); }
    qint64 total() const override { return m_gallery->total(); }
    void askForMore() override { m_gallery->loadRest(); }
    qint64 decodedBytes() const override { return m_gallery->decodedBytes(); }
    int decodes() const override { return m_gallery->decodes(); }
    int decodesOnGuiThread() const override { return m_gallery->decodesOnGuiThread(); }

protected:
    bool shown(int row) const override { return m_gallery->hasImage(row); }

private:
    QSize m_cell;
    QSize m_tile;
    // Mutable so const columns() can cache the value once the layout shows it.
    mutable int m_columns = 0; // once the view has a second line
    std::unique_ptr<QWidget> m_window;
    BareGallery *m_gallery = nullptr;
};

} // namespace

std::unique_ptr<GallerySubject> makeScreenSubject(const OrvaneServer &server, QSize window)
{
    return std::make_unique<ScreenSubject>(server, window);
}

std::unique_ptr<GallerySubject> makeBareSubject(const OrvaneServer &server, QSize window, QRect viewport, QSize cell,
                                                QSize tile)
{
    return std::make_unique<BareSubject>(server, window, viewport, cell, tile);
}

/*
 * Shows the appliance's gallery as a grid of tiles that loads more pages as the user scrolls, and
 * carries out the favourite, delete and share actions for both the grid and its viewer.
 * GalleryPaging holds the image list and loading state; each change to it is mirrored into the
 * ThumbnailModel and followed by redraw, which picks the busy, message or content body. load
 * restarts from the first page, loadMore appends the next page when the grid moves, and each
 * request names this screen as its owner.
 */
#include "GalleryScreen.h"

#include "GalleryViewer.h"
#include "Platform.h"
#include "Theme.h"
#include "services/OvHttp.h"
#include "services/ReplyReader.h"
#include "services/gallery/MediaSave.h"
#include "ui/ConfirmDialog.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/Snack.h"
#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QToolButton>

namespace {

const QString kGalleryPath = QStringLiteral("/api/gallery");

// The description joins a favourite mark and the prompt with ". ", e.g. a favourite with the
// prompt "red fox" reads "Favourite. red fox"; with neither it is empty.
Thumbnail tileOf(const GalleryImage &image)
{
    QStringList about;
    if (image.favorite)
        about << QStringLiteral("Favourite");
    if (!image.prompt.isEmpty())
        about << image.prompt;
    return {image.path, image.name, image.url, image.favorite, about.join(QStringLiteral(". "))};
}

QList<Thumbnail> tilesOf(const QList<GalleryImage> &images)
{
    QList<Thumbnail> tiles;
    tiles.reserve(images.size());
    for (const GalleryImage &image : images)
        tiles.append(tileOf(image));
    return tiles;
}

// limit is always GalleryPaging::kPageSize, and offset comes from the paging request.
OvHttp::Query pageQuery(qint64 offset)
{
    return {{QStringLiteral("limit"), QString::number(GalleryPaging::kPageSize)},
            {QStringLiteral("offset"), QString::number(offset)}};
}

// A transport or JSON failure passes through as the error; a readable object is parsed by
// mediarecords into a page.
OvResult<GalleryPage> pageOf(const OvReply &reply)
{
    const OvResult<ojson::Value> object = replyreader::object(reply);
    if (!object)
        return object.error();
    return mediarecords::galleryPage(*object);
}

} // namespace

// The model and the image loader are created before the grid uses them, and the first load starts
// at once.
GalleryScreen::GalleryScreen(OrvaneServer server, QWidget *parent)
    : CompanionFrame(QStringLiteral("Photos"), parent)
    , m_server(std::move(server))
    , m_tiles(new ThumbnailModel(this))
    , m_images(new TileImages(m_server, this))
{
    setObjectName(QStringLiteral("galleryScreen"));
    m_refresh = icons::button(icons::Glyph::Refresh, theme::kText, 22, QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });
    setHeaderEnd(m_refresh);

    // The grid shares the screen's TileImages and draws from the same model that paging fills.
    m_grid = new ThumbnailGrid(TileShape{kMaxTile, kGap, 1.0, false}, m_images);
    m_grid->setObjectName(QStringLiteral("photos"));
    m_grid->setAccessibleName(QStringLiteral("Photos"));
    m_grid->setModel(m_tiles);
    setFixedContent(m_grid);
    connect(m_grid, &ThumbnailGrid::tileActivated, this, &GalleryScreen::openViewer);
    connect(m_grid, &ThumbnailGrid::moved, this, &GalleryScreen::maybeLoadMore);
    load();
}

// Refresh is disabled while a load runs. A count shows only for a total of at least one and is
// clamped to int, e.g. 3,000,000,000 shows as 2,147,483,647. Busy wins over an error, and an error
// wins over an empty list.
void GalleryScreen::redraw()
{
    m_refresh->setEnabled(!m_paging.loading());
    const qint64 total = m_paging.total();
    setCount(total >= 1 ? std::optional<int>(int(std::min<qint64>(total, INT_MAX))) : std::nullopt);
    if (m_paging.loading())
        showBusy();
    else if (m_paging.error())
        showMessage(*m_paging.error());
    else if (m_paging.images().isEmpty())
        showMessage(QStringLiteral("No images yet \u2014 generate some!"));
    else
        showContent();
}

QCoro::Task<> GalleryScreen::load()
{
    // beginLoad hands back the request that this answer must match. When finishLoad returns false
    // for it, the answer is dropped and nothing here touches the model.
    const GalleryPaging::Request request = m_paging.beginLoad();
    redraw();
    const OvRequestOptions options{.owner = this};
    const OvReply reply =
        co_await OvHttp::get(m_server, kGalleryPath, pageQuery(request.offset), OvHttp::kTimeout, options);
    // The paging state words the failure.
    const OvResult<GalleryPage> page = pageOf(reply);
    if (!m_paging.finishLoad(request, page))
        co_return;
    // On success the whole model is replaced and the grid returns to the top; on a failure the old
    // tiles stay.
    if (page) {
        m_tiles->reset(tilesOf(m_paging.images()));
        m_grid->scrollToTop();
        emit imagesChanged();
    }
    redraw();
    // Paging is otherwise driven only by the grid's moved signal, so the check also runs here, and
    // nextPage decides whether the view already needs another page.
    maybeLoadMore();
}

// No further page is asked for while a load runs or after an error.
void GalleryScreen::maybeLoadMore()
{
    if (!m_paging.loading() && !m_paging.error())
        loadMore();
}

QCoro::Task<> GalleryScreen::loadMore()
{
    // nextPage decides from the pixels left below the view whether a page is due, and answers none
    // when it is not.
    const std::optional<GalleryPaging::Request> request = m_paging.nextPage(m_grid->pixelsBelowView());
    if (!request)
        co_return;
    const OvRequestOptions options{.owner = this};
    const OvReply reply =
        co_await OvHttp::get(m_server, kGalleryPath, pageQuery(request->offset), OvHttp::kTimeout, options);
    // The count taken before the merge lets mid pick only the new images, e.g. with 60 held and 60
    // arriving, images 60 to 119 are appended.
    const qsizetype before = m_paging.images().size();
    if (!m_paging.finishNextPage(*request, pageOf(reply)))
        co_return;
    redraw();
    // Appending tells the grid, which moves on to the next check.
    m_tiles->append(tilesOf(m_paging.images().mid(before)));
    emit imagesChanged();
}

// Opens at most one viewer at a time, only when this screen sits under a Navigator and only for an
// index within the list.
void GalleryScreen::openViewer(int index)
{
    auto *navigator = qobject_cast<Navigator *>(parentWidget());
    if (!navigator || index < 0 || index >= m_paging.images().size() || m_viewer)
        return;
    m_viewer = new GalleryViewer(this, int(index));
    // The viewer is the connection's context, so the connection ends when the viewer is destroyed.
    // While the viewer lives, this screen coming back on top focuses the viewer's current image.
    connect(navigator, &Navigator::topChanged, m_viewer, [this](QWidget *top) {
        if (top == this && m_viewer)
            focusTile(m_viewer->currentPath());
    });
    navigator->push(m_viewer);
}

void GalleryScreen::focusTile(const QString &path)
{
    // Back from the viewer the keyboard is on the tile of the image last shown, where the user left off.
    if (body() != Body::Content)
        return;
    // A path that is no longer in the model still puts focus on the grid, just without moving the
    // current tile.
    const int row = m_tiles->rowOf(path);
    if (row >= 0) {
        m_grid->setCurrentIndex(m_tiles->index(row));
        m_grid->scrollTo(m_tiles->index(row));
    }
    m_grid->setFocus(Qt::OtherFocusReason);
}

// Copies the paging state's mark and the rebuilt description onto the tile, then signals the
// viewer; an unknown path is ignored.
void GalleryScreen::showFavorite(const QString &path)
{
    const qsizetype index = m_paging.indexOf(path);
    if (index < 0)
        return;
    m_tiles->setFavorite(path, m_paging.images().at(index).favorite, tileOf(m_paging.images().at(index)).description);
    emit imageChanged(path);
}

// The mark flips before the request so the tile answers at once. The reply then sets the final
// value, and a failed reply restores the value from before the tap.
QCoro::Task<> GalleryScreen::toggleFavorite(QString path)
{
    const qsizetype index = m_paging.indexOf(path);
    if (index < 0)
        co_return;
    const bool was = m_paging.images().at(index).favorite;
    m_paging.setFavorite(path, !was);
    showFavorite(path);
    const QByteArray body = ojson::write(ojson::Object{{QStringLiteral("path"), path}});
    const OvRequestOptions options{.owner = this};
    const OvReply reply =
        co_await OvHttp::post(m_server, QStringLiteral("/api/gallery/favorite"), body, OvHttp::kTimeout, options);
    const OvResult<ojson::Value> answer = replyreader::object(reply);
    if (answer) {
        // Only the JSON true marks it.
        m_paging.setFavorite(path, answer->boolean(u"favorite") == true);
    } else {
        m_paging.setFavorite(path, was);
    }
    showFavorite(path);
}

QWidget *GalleryScreen::messageScreen()
{
    if (m_viewer)
        return m_viewer;
    return this;
}

QCoro::Task<> GalleryScreen::remove(QString path)
{
    const qsizetype index = m_paging.indexOf(path);
    if (index < 0)
        co_return;
    const QString name = m_paging.images().at(index).name;
    // The QPointer tells whether this screen still exists once the dialog returns.
    const QPointer<GalleryScreen> self(this);
    const bool confirmed =
        co_await ConfirmDialog::ask(messageScreen(), QStringLiteral("Delete image?"),
                                    QStringLiteral("\"%1\" will be removed from the appliance.").arg(name),
                                    QStringLiteral("Delete"), QColor::fromRgba(0xFFF44336));
    if (!self || !confirmed)
        co_return;
    const QByteArray body = ojson::write(ojson::Object{{QStringLiteral("path"), path}});
    const OvRequestOptions options{.owner = this};
    const OvReply reply =
        co_await OvHttp::post(m_server, QStringLiteral("/api/gallery/delete"), body, OvHttp::kTimeout, options);
    // A transport error reports its own text, a reply with any status other than 200 reports that
    // status, and in both cases the image stays in the list.
    if (!reply || reply->status != 200) {
        const OvError error = reply ? OvError::status(reply->status) : reply.error();
        snack::show(messageScreen(), QStringLiteral("Delete failed: %1").arg(error.text));
        co_return;
    }
    // The image leaves the paging state and the model only after the appliance confirms with 200.
    m_paging.remove(path);
    m_tiles->removeKey(path);
    redraw();
    emit imagesChanged();
    // Back to the grid, if the viewer is still what the user looks at.
    auto *navigator = qobject_cast<Navigator *>(parentWidget());
    if (m_viewer && navigator && navigator->top() == m_viewer)
        navigator->pop();
}

QCoro::Task<> GalleryScreen::share(QString path)
{
    const qsizetype index = m_paging.indexOf(path);
    if (index < 0)
        co_return;
    // The image's download address is fetched, within the share timeout and size limit, and saved
    // before the hand-off.
    const QString download = m_paging.images().at(index).download;
    const OvResult<QString> saved = co_await mediasave::fetchAndSave(
        m_server, download, path, mediasave::Kind::Any, mediasave::kShareTimeout, mediasave::kShareLimitBytes, this);
    if (!saved) {
        snack::show(messageScreen(), QStringLiteral("Share failed: %1").arg(saved.error().text));
        co_return;
    }
    // A null hand-off means the desktop offers no way to share, and the user is told so.
    platform::FileHandOff *handOff = platform::fileHandOff();
    if (!handOff) {
        snack::show(messageScreen(), QStringLiteral("Share failed: this desktop has no way to share files"));
        co_return;
    }
    // The hand-off is awaited, so a failure is reported only when this screen still exists
    // afterwards.
    const QPointer<GalleryScreen> self(this);
    const platform::HandOffResult handed = co_await handOff->share(*saved);
    if (self && !handed.ok)
        snack::show(messageScreen(), QStringLiteral("Share failed: %1").arg(handed.error));
}

/*
 * Loads the list of generated videos from the appliance's /api/reels path into a thumbnail grid.
 * On a tile tap it downloads that video and hands the saved file to the platform's file opener.
 * load and redraw share the loading flag, the error and the reel list, and redraw picks the busy
 * view, a message or the grid from them. A generation counter lets only the latest load apply, and
 * the set of paths being opened stops repeated taps on the same video.
 */
#include "ReelsScreen.h"

#include "Theme.h"
#include "Platform.h"
#include "services/OvHttp.h"
#include "services/ReplyReader.h"
#include "services/gallery/MediaSave.h"
#include "ui/Icons.h"
#include "ui/Snack.h"
#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QPointer>
#include <QToolButton>

namespace {

// One tile per reel in the same order, so a grid row is also an index into m_reels, which play
// relies on.
QList<Thumbnail> tilesOf(const QList<Reel> &reels)
{
    QList<Thumbnail> tiles;
    tiles.reserve(reels.size());
    for (const Reel &reel : reels)
        tiles.append({reel.path, reel.name, reel.thumbUrl, reel.favorite,
                      reel.favorite ? QStringLiteral("Video, favourite") : QStringLiteral("Video")});
    return tiles;
}

// When the reply cannot be read as an array its error is passed on unchanged; otherwise
// mediarecords turns the array into reels.
OvResult<QList<Reel>> reelsOf(const OvReply &reply)
{
    const OvResult<ojson::Value> list = replyreader::array(reply);
    if (!list)
        return list.error();
    return mediarecords::reels(*list);
}

} // namespace

ReelsScreen::ReelsScreen(OrvaneServer server, QWidget *parent)
    : CompanionFrame(QStringLiteral("Videos"), parent)
    , m_server(std::move(server))
    , m_tiles(new ThumbnailModel(this))
    , m_images(new TileImages(m_server, this))
{
    setObjectName(QStringLiteral("reelsScreen"));
    m_refresh = icons::button(icons::Glyph::Refresh, theme::kText, 22, QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });
    setHeaderEnd(m_refresh);

    m_grid = new ThumbnailGrid(TileShape{kMaxTile, kGap, kAspect, true}, m_images);
    m_grid->setObjectName(QStringLiteral("videos"));
    m_grid->setAccessibleName(QStringLiteral("Videos"));
    m_grid->setModel(m_tiles);
    setFixedContent(m_grid);
    connect(m_grid, &ThumbnailGrid::tileActivated, this, [this](int row) { play(row); });
    load();
}

void ReelsScreen::redraw()
{
    m_refresh->setEnabled(!m_loading);
    // When there are no reels the header count is hidden (nullopt) rather than showing zero.
    setCount(m_reels.isEmpty() ? std::nullopt : std::optional<int>(int(m_reels.size())));
    // Loading wins over an error, and an error wins over the empty message, which shows only after
    // a load succeeded with no videos.
    if (m_loading)
        showBusy();
    else if (m_error)
        showMessage(*m_error);
    else if (m_reels.isEmpty())
        showMessage(QStringLiteral("No videos yet \u2014 generate a movie!"));
    else
        showContent();
}

QCoro::Task<> ReelsScreen::load()
{
    // Each call takes a new number. Example: a load started as 3 is dropped if Refresh started
    // load 4 before its reply arrived.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    redraw();
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = this};
    const OvReply reply =
        co_await OvHttp::get(m_server, QStringLiteral("/api/reels"), noQuery, OvHttp::kTimeout, options);
    // A Refresh pressed meanwhile has its own answer coming.
    if (generation != m_generation)
        co_return;
    OvResult<QList<Reel>> reels = reelsOf(reply);
    m_loading = false;
    if (reels) {
        m_reels = std::move(*reels);
        m_tiles->reset(tilesOf(m_reels));
    } else {
        // On failure the previous reels and tiles are kept, but redraw shows the error message
        // instead of them.
        m_error = mediarecords::friendlyError(reels.error(), QStringLiteral("Could not load videos. "));
    }
    redraw();
}

QCoro::Task<> ReelsScreen::play(int index)
{
    // Rows outside the list are ignored.
    if (index < 0 || index >= m_reels.size())
        co_return;
    // A copy, so the reel stays valid if a reload replaces m_reels while the fetch runs.
    const Reel reel = m_reels.at(index);
    if (m_opening.contains(reel.path))
        co_return;
    m_opening.insert(reel.path);
    snack::show(this, QStringLiteral("Opening \"%1\"\u2026").arg(reel.name));
    const QPointer<ReelsScreen> self(this);
    // Not tied to the screen: the video still opens when the user has gone back meanwhile.
    const OvResult<QString> saved =
        co_await mediasave::fetchAndSave(m_server, reel.url, reel.path, mediasave::Kind::Video, mediasave::kPlayTimeout,
                                         mediasave::kPlayLimitBytes, nullptr);
    QString error;
    if (!saved) {
        error = saved.error().text;
    } else if (platform::FileHandOff *handOff = platform::fileHandOff()) {
        const platform::HandOffResult opened = co_await handOff->open(*saved);
        if (!opened.ok)
            error = opened.error;
    } else {
        error = QStringLiteral("no application to open it");
    }
    // The fetch ran with no owner, so the screen may have been deleted meanwhile; the QPointer is
    // checked before any member is touched.
    if (!self)
        co_return;
    m_opening.remove(reel.path);
    if (!error.isEmpty())
        snack::show(this, QStringLiteral("Could not open the video: %1").arg(error));
    // Emitted for success and failure alike; the error is empty on success.
    emit playEnded(reel.path, error);
}

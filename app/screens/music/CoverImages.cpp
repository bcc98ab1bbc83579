/*
 * Caches album covers for the music views, keyed by art URL, and loads each one the first time it
 * is asked for. cover answers from the cache, or starts load once per URL and returns nothing
 * meanwhile. load fetches through ImageLoader, stores the pixmap and emits arrived so views
 * repaint and ask again. fallback draws the placeholder used while a cover is missing.
 */
#include "CoverImages.h"

#include "Theme.h"
#include "services/OvHttp.h"
#include "services/images/ImageLoader.h"
#include "services/music/MusicCommands.h"
#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kCoverPixelRatio = 2.0; // decoded for the sharper screens; smaller ones scale down
} // namespace

CoverImages::CoverImages(MusicCommands &player, OrvaneServer server, int sidePx, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_server(std::move(server))
    , m_side(sidePx)
{
}

std::optional<QPixmap> CoverImages::cover(const std::optional<QUrl> &artUrl)
{
    // A missing or empty URL never loads; the caller draws the fallback.
    if (!artUrl || artUrl->isEmpty())
        return std::nullopt;
    if (const auto found = m_covers.constFind(*artUrl); found != m_covers.constEnd())
        return *found;
    // m_asked is never cleared, so a failed load is not retried and that cover stays on its
    // fallback.
    if (!m_asked.contains(*artUrl)) {
        m_asked.insert(*artUrl);
        load(*artUrl);
    }
    return std::nullopt;
}

QCoro::Task<> CoverImages::load(QUrl artUrl)
{
    const QUrl url = m_player.authUri(artUrl);
    // A URL that OvHttp will not fetch ends the load with nothing cached.
    if (!OvHttp::isFetchable(url))
        co_return;
    const QString path = url.toString(QUrl::FullyEncoded);
    // Example: a side of 48 decodes 96×96 pixels, and with a device pixel ratio of 2 the pixmap
    // still draws 48 logical pixels wide.
    const int px = int(m_side * kCoverPixelRatio);
    // Ends by OvOwnerGone when this goes first.
    const OvResult<QImage> image =
        co_await ImageLoader::instance().load(m_server, path, QSize(px, px), this, ImageLoader::Route::Direct);
    if (!image)
        co_return;
    QPixmap pixmap = QPixmap::fromImage(*image);
    pixmap.setDevicePixelRatio(kCoverPixelRatio);
    // The cache key is the URL as passed in, not the authorised one, so that cover() finds it.
    m_covers.insert(artUrl, pixmap);
    emit arrived();
}

QPixmap CoverImages::fallback(int side, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor panel = theme::kPanel;
    // The panel colour is made opaque so the placeholder hides what lies beneath it.
    panel.setAlpha(255);
    p.setPen(Qt::NoPen);
    p.setBrush(panel);
    // Example: a side of 40 gives corner radii of 8 and a 20-px note drawn at (10, 10). The pixmap
    // holds side × ratio pixels so it stays sharp on dense screens.
    p.drawRoundedRect(QRectF(0, 0, side, side), side / 5.0, side / 5.0);
    const int glyph = side / 2;
    p.drawPixmap((side - glyph) / 2, (side - glyph) / 2,
                 icons::pixmap(icons::Glyph::MusicNote, theme::white(0.5), glyph, devicePixelRatio));
    return pixmap;
}

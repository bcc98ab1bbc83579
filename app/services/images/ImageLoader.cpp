#include "ImageLoader.h"

#include "services/ImageCache.h"
#include "services/OvHttp.h"
#include "services/images/ImageDecode.h"
#include "services/web/PageFetchRoute.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {
constexpr int kDecodeThreads = 2;

OvResult<QImage> decodeJob(QByteArray bytes, QSize size, ImageLoader::DecodeHook hook, QString image)
{
    if (hook)
        hook(image);
    return imagedecode::decode(bytes, size);
}

OvResult<QByteArray> bodyOf(const OvReply &reply)
{
    if (!reply)
        return reply.error();
    if (reply->status != 200)
        return OvError::status(reply->status);
    return reply->body;
}
} // namespace

ImageLoader &ImageLoader::instance()
{
    static ImageLoader loader;
    return loader;
}

ImageLoader::ImageLoader()
{
    m_pool.setMaxThreadCount(kDecodeThreads);
}

std::optional<QImage> ImageLoader::cached(const OrvaneServer &server, const QString &path, QSize size)
{
    return m_decoded.find(ImageCache::key(server, path), size);
}

QCoro::Task<OvResult<QImage>> ImageLoader::load(OrvaneServer server, QString path, QSize size, QObject *owner,
                                                Route route)
{
    const QString key = ImageCache::key(server, path);
    if (std::optional<QImage> hit = m_decoded.find(key, size))
        co_return std::move(*hit);
    const QPointer<QObject> alive(owner);
    OvResult<QByteArray> bytes;
    if (route == Route::Any && PageFetchRoute::isSet())
        bytes = co_await fetchThroughPage(server, path, owner);
    else
        bytes = co_await fetchDirect(server, path, owner);
    if (!bytes)
        co_return bytes.error();

    QFuture<OvResult<QImage>> job = QtConcurrent::run(&m_pool, decodeJob, *bytes, size, m_decodeHook, key);
    OvResult<QImage> decoded = co_await job;
    // Kept even when its owner went meanwhile: the decoding is done, and the tile may scroll back.
    if (decoded)
        m_decoded.insert(key, size, *decoded);
    if (owner && !alive)
        throw OvOwnerGone();
    co_return decoded;
}

QCoro::Task<OvResult<QByteArray>> ImageLoader::fetchDirect(OrvaneServer server, QString path, QObject *owner)
{
    // Taken before the first wait: whoever asks next finds the appliance's headers kept.
    const OvHttp::Headers headers = ImageCache::instance().headersFor(server);
    const QByteArray method = QByteArrayLiteral("GET");
    const QUrl url = OvHttp::urlFor(server, path);
    const OvRequestOptions options{.owner = owner, .maxBytes = ImageCache::kImageLimitBytes};
    const std::optional<QByteArray> noBody;
    const OvReply reply = co_await OvHttp::sendDirect(method, server, url, headers, noBody, kDirectTimeout, options);
    co_return bodyOf(reply);
}

QCoro::Task<OvResult<QByteArray>> ImageLoader::fetchThroughPage(OrvaneServer server, QString path, QObject *owner)
{
    const QString key = ImageCache::key(server, path);
    if (std::optional<QByteArray> kept = ImageCache::instance().bytes(key))
        co_return std::move(*kept);
    const QPointer<QObject> alive(owner);
    // Throws OvOwnerGone when the owner goes while waiting: that request is never asked.
    co_await m_routeSlots.acquire(owner);
    const RouteSlots::Slot slot(m_routeSlots);
    // Another load of the same image may have brought it meanwhile.
    if (std::optional<QByteArray> kept = ImageCache::instance().bytes(key))
        co_return std::move(*kept);
    // Asked without the owner: the page's request runs to its end whatever happens to the tile, and
    // holds its place until then, so no more than kRouteRequests are ever in the page.
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = nullptr, .maxBytes = ImageCache::kImageLimitBytes};
    const OvReply reply = co_await OvHttp::get(server, path, noQuery, OvHttp::kTimeout, options);
    // An answer for a tile that is gone is dropped, bytes and all.
    if (owner && !alive)
        throw OvOwnerGone();
    OvResult<QByteArray> bytes = bodyOf(reply);
    if (bytes)
        ImageCache::instance().store(key, *bytes);
    co_return bytes;
}

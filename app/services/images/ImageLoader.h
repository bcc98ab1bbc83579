#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"
#include "services/images/DecodedImageCache.h"
#include "services/images/RouteSlots.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// Loads an appliance's images without a widget, under the same rules as OvHttp: directly, with the
// headers kept per appliance (ImageCache), or, while the page fetch route is set, through the page
// and the byte cache. Decodes on a pool of its own, never on the UI thread, at the size shown
// (imagedecode::scaledSize), and keeps what it decoded in a DecodedImageCache. Failures are not
// remembered: the next load tries again. Process-wide; UI thread only.
//
//     const OvResult<QImage> image = co_await ImageLoader::instance().load(server, path, tileSize, this);
//
// `owner` is what the image is for (a tile, a widget): when it is destroyed first, a direct request
// is aborted, a request waiting for the page is never sent, an answer is dropped, and the co_await
// throws OvOwnerGone (as OvHttp's does: do not catch it).
class ImageLoader {
public:
    // Time limit of a direct image request (through the route the request's own 12 s apply).
    static constexpr std::chrono::milliseconds kDirectTimeout{30000};
    // Requests in the page at once. The page's browser opens at most 6 connections to one host; more
    // would only wait inside the page, where they can be neither cancelled nor reordered.
    static constexpr int kRouteRequests = 6;

    // Direct: never through the page, whatever the route (a URL that carries its own credentials).
    enum class Route { Any, Direct };

    static ImageLoader &instance();
    ImageLoader(const ImageLoader &) = delete;
    ImageLoader &operator=(const ImageLoader &) = delete;

    // The image at `size` (device pixels of the box it is shown in; empty: its own size), decoded.
    QCoro::Task<OvResult<QImage>> load(OrvaneServer server, QString path, QSize size, QObject *owner,
                                       Route route = Route::Any);
    // What load() would give at once from the decoded cache, without any request.
    std::optional<QImage> cached(const OrvaneServer &server, const QString &path, QSize size);

    DecodedImageCache &decodedCache() { return m_decoded; }
    // Requests through the page being answered, and those waiting for a place.
    int routeInFlight() const { return m_routeSlots.inFlight(); }
    int routeWaiting() const { return m_routeSlots.waiting(); }

    // Called on the decoding thread before each decode, with the image's cache key (tests).
    using DecodeHook = std::function<void(const QString &image)>;
    void setDecodeHook(DecodeHook hook) { m_decodeHook = std::move(hook); }

private:
    ImageLoader();
    QCoro::Task<OvResult<QByteArray>> fetchDirect(OrvaneServer server, QString path, QObject *owner);
    QCoro::Task<OvResult<QByteArray>> fetchThroughPage(OrvaneServer server, QString path, QObject *owner);

    DecodedImageCache m_decoded;
    RouteSlots m_routeSlots{kRouteRequests};
    QThreadPool m_pool;
    DecodeHook m_decodeHook;
};

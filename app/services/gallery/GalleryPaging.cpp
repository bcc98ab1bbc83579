/*
 * Keeps the loaded images and the paging flags, with a generation counter that separates current
 * answers from stale ones. beginLoad() and nextPage() hand out requests stamped with the current
 * generation, and the finish methods drop any answer whose stamp no longer matches. Until its
 * finish arrives, the flag a request set holds off further next pages.
 */
#include "GalleryPaging.h"

GalleryPaging::Request GalleryPaging::beginLoad()
{
    ++m_generation;
    m_loading = true;
    // A next page of the list being replaced may still come: it is stale, and no longer holds the way.
    m_loadingMore = false;
    m_error.reset();
    return {0, m_generation};
}

bool GalleryPaging::finishLoad(const Request &request, const OvResult<GalleryPage> &page)
{
    if (request.generation != m_generation)
        return false;
    m_loading = false;
    if (!page) {
        // A failed first load keeps the images already shown and records the message, which blocks
        // next pages until a later beginLoad() clears it.
        m_error = mediarecords::friendlyError(page.error(), QStringLiteral("Could not load the gallery. "));
        return true;
    }
    m_images = page->images;
    // Without a total, the page's own count is taken: 60 images and no total give 60, so
    // nextPage() then offers nothing more.
    m_total = page->total.value_or(m_images.size());
    return true;
}

std::optional<GalleryPaging::Request> GalleryPaging::nextPage(double pixelsBelowView)
{
    if (m_loading || m_loadingMore || m_error || m_images.size() >= m_total
        || m_images.size() >= mediarecords::kMaxItems || pixelsBelowView > kNearEndPx)
        return std::nullopt;
    m_loadingMore = true;
    return Request{m_images.size(), m_generation};
}

bool GalleryPaging::finishNextPage(const Request &request, const OvResult<GalleryPage> &page)
{
    if (request.generation != m_generation)
        return false;
    m_loadingMore = false;
    if (!page || page->images.isEmpty())
        return false;
    m_images.append(page->images);
    if (page->total)
        m_total = *page->total;
    return true;
}

qsizetype GalleryPaging::indexOf(const QString &path) const
{
    for (qsizetype i = 0; i < m_images.size(); ++i) {
        if (m_images[i].path == path)
            return i;
    }
    return -1;
}

bool GalleryPaging::setFavorite(const QString &path, bool favorite)
{
    const qsizetype at = indexOf(path);
    if (at < 0)
        return false;
    m_images[at].favorite = favorite;
    return true;
}

bool GalleryPaging::remove(const QString &path)
{
    const qsizetype at = indexOf(path);
    if (at < 0)
        return false;
    m_images.removeAt(at);
    m_total = std::max<qint64>(0, m_total - 1);
    return true;
}

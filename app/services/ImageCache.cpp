/*
 * Holds the two caches behind the image loader. headersFor builds an appliance's headers on first
 * use and then only reads them back. The byte table uses m_order as its insertion queue and
 * m_bytesHeld as its running size, and store keeps both in step with m_bytes. fetchBytes reads the
 * byte cache before going to the network and stores only replies with status 200.
 */
#include "ImageCache.h"

ImageCache &ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

OvHttp::Headers ImageCache::headersFor(const OrvaneServer &server)
{
    const QString id = server.id();
    if (const auto found = m_headers.constFind(id); found != m_headers.cend())
        return *found;
    const OvHttp::Headers headers = OvHttp::headersFor(server);
    m_headers.insert(id, headers);
    return headers;
}

std::optional<QByteArray> ImageCache::bytes(const QString &key) const
{
    if (const auto found = m_bytes.constFind(key); found != m_bytes.cend())
        return *found;
    return std::nullopt;
}

void ImageCache::store(const QString &key, QByteArray bytes)
{
    // Rejected before any eviction, so bytes too large for the whole budget leave the cache as it
    // was.
    if (bytes.size() > m_byteBudget)
        return;
    // What a key holds now, or 0 when absent, so replacing an entry counts only the difference in
    // size against the budget.
    const auto heldFor = [this](const QString &k) -> qint64 {
        const auto found = m_bytes.constFind(k);
        return found == m_bytes.cend() ? 0 : found->size();
    };
    bool evictedOne = false;
    // The count rule evicts at most one entry; the budget rule goes on evicting oldest first. With
    // budget 100, 90 held and 30 new bytes: 120 is over, so the oldest (say 40) goes and 80 fits.
    // If the key itself is evicted, it is reinserted below as the youngest entry.
    while (!m_order.empty()
           && ((!evictedOne && m_bytes.size() >= kByteEntries)
               || m_bytesHeld - heldFor(key) + bytes.size() > m_byteBudget)) {
        m_bytesHeld -= heldFor(m_order.front());
        m_bytes.remove(m_order.front());
        m_order.pop_front();
        evictedOne = true;
    }
    // The key keeps its place in m_order; only the held total moves by the difference.
    if (const auto found = m_bytes.find(key); found != m_bytes.end()) {
        m_bytesHeld += bytes.size() - found->size();
        *found = std::move(bytes);
        return;
    }
    m_bytesHeld += bytes.size();
    m_bytes.insert(key, std::move(bytes));
    m_order.push_back(key);
}

QCoro::Task<OvResult<QByteArray>> ImageCache::fetchBytes(OrvaneServer server, QString path, QObject *owner,
                                                         std::chrono::milliseconds timeout)
{
    const QString cacheKey = key(server, path);
    if (std::optional<QByteArray> cached = instance().bytes(cacheKey))
        co_return std::move(*cached);
    const OvReply reply = co_await OvHttp::get(server, path, {}, timeout, {owner, kImageLimitBytes});
    if (!reply)
        co_return reply.error();
    if (reply->status != 200)
        co_return OvError::status(reply->status);
    // Only successes reach here; the error paths above return without storing.
    instance().store(cacheKey, reply->body);
    co_return reply->body;
}

void ImageCache::clear()
{
    m_headers.clear();
    m_bytes.clear();
    m_order.clear();
    m_bytesHeld = 0;
}

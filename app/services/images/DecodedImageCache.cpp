/*
 * Least-recently-used cache: m_entries holds entries most recent first, m_index maps each key to
 * its list node, and m_bytes sums sizeInBytes, which evictDownTo trims from the list's back.
 */
#include "DecodedImageCache.h"

// A 640x480 box for "a" gives "640x480 a"; an empty QSize() is -1x-1 and gives "-1x-1 a".
QString DecodedImageCache::keyOf(const QString &image, QSize size)
{
    // The size first: an image's name is any text, its size two numbers.
    return QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height()) + image;
}

std::optional<QImage> DecodedImageCache::find(const QString &image, QSize size)
{
    const auto found = m_index.constFind(keyOf(image, size));
    if (found == m_index.cend())
        return std::nullopt;
    // splice moves the node to the front without invalidating iterators, so m_index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return m_entries.front().image;
}

void DecodedImageCache::insert(const QString &image, QSize size, QImage decoded)
{
    const QString key = keyOf(image, size);
    // An old entry under the key is removed first, so a null or over-budget replacement leaves
    // none behind.
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_bytes -= (*found)->image.sizeInBytes();
        m_entries.erase(*found);
        m_index.erase(found);
    }
    const qint64 cost = decoded.sizeInBytes();
    if (decoded.isNull() || cost > m_budgetBytes)
        return;
    // Makes room first: with budget 100 and cost 30, entries go from the back until at most 70
    // remain.
    evictDownTo(m_budgetBytes - cost);
    m_entries.push_front({key, std::move(decoded)});
    m_index.insert(key, m_entries.begin());
    m_bytes += cost;
}

void DecodedImageCache::setBudgetBytes(qint64 budget)
{
    m_budgetBytes = std::max<qint64>(0, budget);
    evictDownTo(m_budgetBytes);
}

void DecodedImageCache::evictDownTo(qint64 budget)
{
    while (!m_entries.empty() && m_bytes > budget) {
        m_bytes -= m_entries.back().image.sizeInBytes();
        m_index.remove(m_entries.back().key);
        m_entries.pop_back();
    }
}

void DecodedImageCache::clear()
{
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
}

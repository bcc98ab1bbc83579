#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <list>
#include <optional>

// Decoded images by image and the size they were decoded for, within a byte budget counted as
// QImage::sizeInBytes: an insertion pushes out the least recently used until the budget holds. An
// image larger than the whole budget is not kept. UI thread only.
class DecodedImageCache {
public:
    // A screenful of full-size photos, or thousands of grid tiles.
    static constexpr qint64 kDefaultBudgetBytes = 256LL * 1024 * 1024;

    // `image` names the image (ImageCache::key), `size` the size asked for (empty: its own size).
    std::optional<QImage> find(const QString &image, QSize size); // makes the entry the most recent
    void insert(const QString &image, QSize size, QImage decoded);

    qint64 bytes() const { return m_bytes; }
    int entries() const { return int(m_entries.size()); }
    qint64 budgetBytes() const { return m_budgetBytes; }
    // Evicts at once down to the new budget.
    void setBudgetBytes(qint64 budget);
    void clear();

private:
    struct Entry {
        QString key;
        QImage image;
    };
    static QString keyOf(const QString &image, QSize size);
    void evictDownTo(qint64 budget);

    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
    qint64 m_budgetBytes = kDefaultBudgetBytes;
};

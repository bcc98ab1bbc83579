#pragma once

#include "models/OrvaneServer.h"
#include "services/OvHttp.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <deque>
#include <optional>

// The two process-wide caches behind the image loader. Headers of direct image requests are kept per
// appliance for the life of the process, so a grid of images does not rebuild them for every tile.
// Image bytes fetched through the page fetch route are kept for the last 150 images within 64 MiB,
// first in first out, so scrolling a grid back does not fetch its thumbnails through the page again.
// UI thread only.
class ImageCache {
public:
    static constexpr int kByteEntries = 150;
    // Largest image read; a full-size photo is a few MiB.
    static constexpr qint64 kImageLimitBytes = 32 * 1024 * 1024;
    // Most bytes kept. Grid thumbnails are tens of KiB, so 150 of them fit many times over, as do a
    // dozen full-size photos opened in the viewer; without it 150 photos at the limit would be 4.8 GB.
    static constexpr qint64 kByteBudgetBytes = 64 * 1024 * 1024;

    static ImageCache &instance();

    // Header cache, by appliance id; filled from OvHttp::headersFor on first use, never evicted.
    OvHttp::Headers headersFor(const OrvaneServer &server);
    bool hasHeadersFor(const QString &serverId) const { return m_headers.contains(serverId); }
    int headerEntries() const { return int(m_headers.size()); }
    // Replaces what is kept for one appliance (tests, or a key that changed under a running app).
    void putHeaders(const QString &serverId, OvHttp::Headers headers)
    {
        m_headers.insert(serverId, std::move(headers));
    }

    // Byte cache, by key(). Reading does not make an entry younger. Before an insertion the oldest
    // inserted entries go first while there are kByteEntries or more, or while the new bytes would
    // take the total past the budget; storing under a key already there replaces its bytes and keeps
    // its age. Bytes larger than the whole budget are not kept.
    static QString key(const OrvaneServer &server, const QString &path) { return server.id() + path; }
    std::optional<QByteArray> bytes(const QString &key) const;
    void store(const QString &key, QByteArray bytes);
    int byteEntries() const { return int(m_bytes.size()); }
    qint64 bytesHeld() const { return m_bytesHeld; }
    qint64 byteBudget() const { return m_byteBudget; }
    // Tests; takes effect at the next insertion.
    void setByteBudget(qint64 budget) { m_byteBudget = budget; }

    // The bytes of an image through OvHttp::get (and so through the route when it is set): from the
    // cache when there, else fetched, checked (status 200, or "HTTP {status}") and stored. Failures
    // are not stored, so the next display tries again. Read up to kImageLimitBytes; `owner` as in
    // OvRequestOptions (OvOwnerGone passes through).
    static QCoro::Task<OvResult<QByteArray>> fetchBytes(OrvaneServer server, QString path, QObject *owner = nullptr,
                                                        std::chrono::milliseconds timeout = OvHttp::kTimeout);

    // Empties both caches (tests; an appliance forgotten by the user). The budget stays.
    void clear();

private:
    QHash<QString, OvHttp::Headers> m_headers;
    QHash<QString, QByteArray> m_bytes;
    std::deque<QString> m_order; // keys of m_bytes, oldest first
    qint64 m_bytesHeld = 0;
    qint64 m_byteBudget = kByteBudgetBytes;
};

#pragma once

#include "models/OrvaneServer.h"
#include "services/OvHttp.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <deque>
#include <optional>

// The two process-wide caches behind OvImage. Headers of direct image requests are kept per appliance
// for the life of the process, so a grid of images does not rebuild them for every tile. Image bytes
// fetched through the page fetch route are kept for the last 150 images, first in first out, so
// scrolling a grid back does not fetch its thumbnails through the page again. UI thread only.
class ImageCache {
public:
    static constexpr int kByteEntries = 150;
    // Largest image read; a full-size photo is a few MiB.
    static constexpr qint64 kImageLimitBytes = 32 * 1024 * 1024;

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

    // Byte cache, by key(). Reading does not make an entry younger. At kByteEntries or more before an
    // insertion the oldest inserted entry goes first; storing under a key already there replaces its
    // bytes and keeps its age.
    static QString key(const OrvaneServer &server, const QString &path) { return server.id() + path; }
    std::optional<QByteArray> bytes(const QString &key) const;
    void store(const QString &key, QByteArray bytes);
    int byteEntries() const { return int(m_bytes.size()); }

    // The bytes of an image through OvHttp::get (and so through the route when it is set): from the
    // cache when there, else fetched, checked (status 200, or "HTTP {status}") and stored. Failures
    // are not stored, so the next display tries again. Read up to kImageLimitBytes; `owner` as in
    // OvRequestOptions (OvOwnerGone passes through).
    static QCoro::Task<OvResult<QByteArray>> fetchBytes(OrvaneServer server, QString path, QObject *owner = nullptr,
                                                        std::chrono::milliseconds timeout = OvHttp::kTimeout);

    // Empties both caches (tests; an appliance forgotten by the user).
    void clear();

private:
    QHash<QString, OvHttp::Headers> m_headers;
    QHash<QString, QByteArray> m_bytes;
    std::deque<QString> m_order; // keys of m_bytes, oldest first
};

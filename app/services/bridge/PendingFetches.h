#pragma once

#include "BridgeLimits.h"
#include "FetchCompletion.h"
#include "PageMessage.h"

#include <QHash>
#include <QString>
#include <QUrl>

// The requests of the page fetch route that wait for the page's answer. The web screen owns one:
//
//     QCoro::Task<RouteResponse> WebScreen::webFetch(QString method, QUrl url, std::optional<QByteArray> body)
//     {
//         const PendingFetches::Request request = m_fetches.open(url);
//         if (!bridge::sameOrigin(m_server.url(), m_view->url()))
//             m_fetches.fail(request.id);                  // another site is shown: 599 at once
//         else
//             runScript(buildFetchScript(...), [..](bool ran) { if (!ran) m_fetches.fail(request.id); });
//         co_return co_await request.completion;
//     }
//
// and hands it every "OVFetch" message (complete), completes every request with 599 when the view
// starts loading another document (the page that would answer is gone) and when the screen closes.
// UI thread only.
namespace bridge {

class PendingFetches {
public:
    // The status of every request that got no answer from the page.
    static constexpr int kFailedStatus = 599;

    struct Request {
        qint64 id = 0;
        QString path; // what the page fetches: requestPath() of the URL
        FetchCompletion completion;
    };

    explicit PendingFetches(Limits limits = {});
    // Completes whatever still waits with 599.
    ~PendingFetches();
    PendingFetches(const PendingFetches &) = delete;
    PendingFetches &operator=(const PendingFetches &) = delete;

    // A new request: the next id (the first is 1; ids only grow and are never reused) and its entry.
    Request open(const QUrl &url);

    // The page's answer. An unknown id (never issued, already answered or already failed) changes
    // nothing. Otherwise the entry ends with the status (0, or a result over its limit, become 599)
    // and the body decoded from base64 (empty when it does not decode); never any headers.
    void complete(const OVFetch &answer);

    // The script for that request could not run, or must not: the entry ends with 599 at once.
    void fail(qint64 id);

    // Every entry ends with 599, for a new document or the tear-down.
    void failAll();

    qsizetype pendingCount() const { return m_pending.size(); }
    bool isPending(qint64 id) const { return m_pending.contains(id); }
    qint64 lastId() const { return m_lastId; }

    // The part of a URL the page fetches: its path (at least "/"), then "?" and the query when the
    // URL has one. Scheme, user info, host, port and fragment are dropped: the page fetches from its
    // own origin. A path that begins with "//" gets "/." in front, so that it cannot be read as
    // another host ("/.//x" is the path "//x" on the page's origin).
    static QString requestPath(const QUrl &url);

private:
    Limits m_limits;
    qint64 m_lastId = 0;
    QHash<qint64, FetchCompletion> m_pending;
};

} // namespace bridge

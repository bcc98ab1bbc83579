#pragma once

#include "BridgeLimits.h"
#include "FetchCompletion.h"
#include "PageMessage.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <limits>
#include <optional>

// The requests of the page fetch route that wait for the page's answer. The web screen owns one:
//
//     QCoro::Task<RouteResponse> WebScreen::webFetch(QString method, QUrl url, std::optional<QByteArray> body,
//                                                    qint64 maxBytes)
//     {
//         const PendingFetches::Request request = m_fetches.open(url, maxBytes);
//         FetchCompletion completion = request.completion;
//         // The script runs only in the appliance's own document, checked here and again in the page;
//         // where it does not run, the request is answered 599 at once.
//         startOnAppliance(page, appliance, buildRouteCall(request.id, ...), [..](const GuardedRun &run) {
//             if (!run.ran)
//                 m_fetches.fail(request.id);
//             // (a document without the route gets buildFetchScript's whole script instead)
//         });
//         co_return co_await completion;
//     }
//
// and hands it every "OVFetch" message (complete). A body the page kept (larger than the inline
// limit) is taken next: complete() says so, the screen takes the bytes with runJavaScript
// (PageBodyTransfer) and hands them in (completeTaken). Every request completes with 599 when the
// view starts loading another document (the page that would answer is gone) and when the screen
// closes, whether it waits for the message or for its bytes. A body the page streams (the route the
// document holds, route.js) is taken as it arrives: complete() says so for the first "stream" message
// and for each one after it, the screen takes the bytes (StreamedBody) and hands in the whole body
// (completeStreamed). UI thread only.
namespace bridge {

class PendingFetches {
public:
    // The status of every request that got no answer from the page.
    static constexpr int kFailedStatus = 599;

    struct Request {
        qint64 id = 0;
        QString path; // what the page fetches: requestPath() of the URL
        qint64 bodyLimit = 0; // the most of a body the page reads for it
        FetchCompletion completion;
    };

    explicit PendingFetches(Limits limits = {});
    // Completes whatever still waits with 599.
    ~PendingFetches();
    PendingFetches(const PendingFetches &) = delete;
    PendingFetches &operator=(const PendingFetches &) = delete;

    // A new request: the next id (the first is 1; ids only grow and are never reused) and its entry. Its
    // body may hold up to maxBytes, and never more than the limits' fetchBodyBytes.
    Request open(const QUrl &url, qint64 maxBytes = std::numeric_limits<qint64>::max());

    // What is left to do in the page after an answer that names a kept body.
    struct PageBody {
        qint64 id = 0;
        qint64 size = 0;
        bool take = false; // take the bytes and hand them to completeTaken(); otherwise only remove them
        // The page streams the body: take what waits (the first time, start taking; size is unused).
        bool stream = false;
    };

    // The page's answer. An unknown id (never issued, already answered or already failed) and a
    // request whose kept body is already being taken change nothing. Otherwise, for a body in the
    // message, the entry ends with the status (0, or a result over its limit, become 599) and the body
    // decoded from base64 (empty when it does not decode); never any headers. For a kept body the entry
    // waits for its bytes (take), or ends at once: 599 for status 0 or a size over the request's limit
    // (with that limit as overLimitBytes when the page answered), the status with no body for size 0;
    // the page's copy is to be removed then.
    // A "stream" message starts streaming a request that waits for its answer (599 at once for status
    // 0) and, for a request that streams already, says that more bytes wait; any other answer for a
    // streaming request changes nothing.
    std::optional<PageBody> complete(const OVFetch &answer);

    // How a streamed body ended: the whole body, or nothing when it failed (overLimit: it went past
    // the request's limit). Only a streaming request ends here, with its status and the body, or 599
    // (and then the limit as overLimitBytes when overLimit); any other id changes nothing.
    void completeStreamed(qint64 id, std::optional<QByteArray> body, bool overLimit = false);

    // The bytes of a kept body, or nothing when they could not be taken. Only a request waiting for
    // its bytes ends here: with its status and the body when it has exactly the announced size, with
    // 599 otherwise. Any other id changes nothing.
    void completeTaken(qint64 id, std::optional<QByteArray> body);

    // The script for that request could not run, or must not: the entry ends with 599 at once.
    void fail(qint64 id);

    // Every entry ends with 599, for a new document or the tear-down.
    void failAll();

    qsizetype pendingCount() const { return m_pending.size(); }
    bool isPending(qint64 id) const { return m_pending.contains(id); }
    // The page kept the request's body and the screen is taking it.
    bool isTaking(qint64 id) const;
    // The page streams the request's body and the screen is taking it.
    bool isStreaming(qint64 id) const;
    // The most of a body the page reads for that request; 0 for an id that does not wait.
    qint64 bodyLimit(qint64 id) const;
    qint64 lastId() const { return m_lastId; }

    // The part of a URL the page fetches: its path (at least "/"), then "?" and the query when the
    // URL has one. Scheme, user info, host, port and fragment are dropped: the page fetches from its
    // own origin. A path that begins with "//" gets "/." in front, so that it cannot be read as
    // another host ("/.//x" is the path "//x" on the page's origin).
    static QString requestPath(const QUrl &url);

private:
    struct Entry {
        FetchCompletion completion;
        std::optional<PageBody> taking;
        bool streaming = false;
        int status = 0; // while taking
        qint64 bodyLimit = 0;
    };
    // Ends the entry (taken out of the table first) with that answer.
    void finish(QHash<qint64, Entry>::iterator it, RouteResponse response);

    Limits m_limits;
    qint64 m_lastId = 0;
    QHash<qint64, Entry> m_pending;
};

} // namespace bridge

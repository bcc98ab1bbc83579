/*
 * Tracks the fetch requests sent to the page by id until an answer, a failure or the tear-down
 * ends each one. open() issues the next id and stores the request's completion. complete(), fail()
 * and failAll() each remove the entry before completing it, so the caller awaiting its shared copy
 * sees the result.
 */
#include "PendingFetches.h"

#include <utility>

namespace bridge {

PendingFetches::PendingFetches(Limits limits)
    : m_limits(limits)
{
}

PendingFetches::~PendingFetches()
{
    failAll();
}

PendingFetches::Request PendingFetches::open(const QUrl &url)
{
    Request request;
    request.id = ++m_lastId;
    request.path = requestPath(url);
    m_pending.insert(request.id, request.completion);
    return request;
}

void PendingFetches::complete(const OVFetch &answer)
{
    const auto it = m_pending.find(answer.id);
    if (it == m_pending.end())
        return;
    FetchCompletion completion = it.value();
    m_pending.erase(it);

    RouteResponse response;
    // A result is oversize when the page flagged it or its text is over the limit: with
    // fetchDataChars 8, 12 characters of data give 599 and an empty body.
    const bool oversize = answer.oversize || answer.data.size() > m_limits.fetchDataChars;
    response.status = answer.status == 0 || oversize ? kFailedStatus : answer.status;
    if (!oversize) {
        // A character beyond ASCII becomes one that is no base64 either ('?' or a byte over 0x7F).
        const auto decoded =
            QByteArray::fromBase64Encoding(answer.data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A failed decode leaves the body empty, while the status stays as the page sent it.
        if (decoded)
            response.body = *decoded;
    }
    completion.complete(std::move(response));
}

void PendingFetches::fail(qint64 id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    FetchCompletion completion = it.value();
    m_pending.erase(it);
    completion.complete({kFailedStatus, {}});
}

void PendingFetches::failAll()
{
    // Taken out first: nothing resumes inside complete(), but the table is empty before anyone runs.
    const QHash<qint64, FetchCompletion> pending = std::exchange(m_pending, {});
    for (FetchCompletion completion : pending)
        completion.complete({kFailedStatus, {}});
}

QString PendingFetches::requestPath(const QUrl &url)
{
    // The path stays percent-encoded, so the page asks for exactly the URL's encoded form.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    else if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (path.startsWith(QLatin1StringView("//")))
        path.prepend(QLatin1StringView("/."));
    if (url.hasQuery())
        path += u'?' + url.query(QUrl::FullyEncoded);
    return path;
}

} // namespace bridge

/*
 * Keeps a table, keyed by an increasing id, of page fetch requests, each entry holding the
 * completion its caller awaits. open() adds an entry, and complete() handles the page's OVFetch
 * answer. That answer either ends the entry at once or marks it as taking a kept body or as
 * streaming one, and completeTaken() or completeStreamed() end it after that. fail() and failAll()
 * end entries with 599. Every ending takes the entry out of the table before completing it, so
 * each completion runs at most once.
 */
#include "PendingFetches.h"

#include <algorithm>
#include <utility>

namespace bridge {

PendingFetches::PendingFetches(Limits limits)
    : m_limits(limits)
{
}

PendingFetches::~PendingFetches()
{
    // Resumes every caller still waiting with 599, so no awaiter is left without an answer once
    // the table is gone.
    failAll();
}

PendingFetches::Request PendingFetches::open(const QUrl &url, qint64 maxBytes)
{
    Request request;
    // Pre-increment: the first id is 1, so 0, the default of Request::id, is never issued.
    request.id = ++m_lastId;
    request.path = requestPath(url);
    // A negative maxBytes becomes 0, and a value above fetchBodyBytes is cut to it; e.g. maxBytes
    // 10 MiB with fetchBodyBytes 4 MiB gives a limit of 4 MiB.
    request.bodyLimit = std::clamp(maxBytes, qint64(0), m_limits.fetchBodyBytes);
    m_pending.insert(request.id, Entry{request.completion, std::nullopt, false, 0, request.bodyLimit});
    return request;
}

void PendingFetches::finish(QHash<qint64, Entry>::iterator it, RouteResponse response)
{
    // The completion is copied out because erase destroys the entry. Erasing before complete()
    // means a resumed caller already finds this id no longer pending.
    FetchCompletion completion = it->completion;
    m_pending.erase(it);
    completion.complete(std::move(response));
}

std::optional<PendingFetches::PageBody> PendingFetches::complete(const OVFetch &answer)
{
    const auto it = m_pending.find(answer.id);
    // One answer per request: a second one, even while the first one's bytes are on their way, is dropped.
    if (it == m_pending.end() || it->taking)
        return std::nullopt;
    // While a body streams, only the page's word that more of it waits counts.
    if (it->streaming)
        return answer.stream ? std::optional(PageBody{answer.id, 0, true, true}) : std::nullopt;
    // A stream message as the first answer: status 0 or an oversize flag fails the request at
    // once; otherwise the status is held until completeStreamed() brings the body.
    if (answer.stream) {
        if (answer.status == 0 || answer.oversize) {
            finish(it, {kFailedStatus, {}});
            return std::nullopt;
        }
        it->streaming = true;
        it->status = answer.status;
        return PageBody{answer.id, 0, true, true};
    }

    // A size means the page kept the body. Every outcome returns body, so the screen acts on the
    // page's copy, with take false (remove it) on these paths; e.g. limit 1000, size 1500, status
    // 200 gives 599 with overLimitBytes 1000.
    if (answer.size) {
        const PageBody body{answer.id, *answer.size, false};
        const qint64 limit = it->bodyLimit;
        if (answer.status == 0 || answer.oversize || *answer.size > limit) {
            RouteResponse failed{kFailedStatus, {}};
            // The page answered, but its body went past the limit.
            if (answer.status != 0 && *answer.size > limit)
                failed.overLimitBytes = limit;
            finish(it, std::move(failed));
            return body;
        }
        if (*answer.size == 0) {
            finish(it, {answer.status, {}});
            return body;
        }
        // Only here is take true; the status waits for completeTaken(), which checks the delivered
        // bytes against this size.
        it->taking = PageBody{answer.id, *answer.size, true};
        it->status = answer.status;
        return it->taking;
    }

    // An inline body is base64 text. Too much text or an oversize flag gives 599 and no body;
    // status 0 also gives 599 but the body is still decoded; text that does not decode keeps the
    // status with an empty body.
    RouteResponse response;
    const bool oversize = answer.oversize || answer.data.size() > m_limits.fetchDataChars;
    response.status = answer.status == 0 || oversize ? kFailedStatus : answer.status;
    if (!oversize) {
        // A character beyond ASCII becomes one that is no base64 either ('?' or a byte over 0x7F).
        const auto decoded =
            QByteArray::fromBase64Encoding(answer.data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            response.body = *decoded;
    }
    finish(it, std::move(response));
    return std::nullopt;
}

void PendingFetches::completeTaken(qint64 id, std::optional<QByteArray> body)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || !it->taking)
        return;
    // A missing body or one of another length fails the request; e.g. 2048 bytes announced but
    // 2000 delivered gives 599.
    if (!body || body->size() != it->taking->size) {
        finish(it, {kFailedStatus, {}});
        return;
    }
    // Read before finish(), which erases the entry.
    const int status = it->status;
    finish(it, {status, std::move(*body)});
}

void PendingFetches::completeStreamed(qint64 id, std::optional<QByteArray> body, bool overLimit)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || !it->streaming)
        return;
    // No body and no overLimit gives plain 599; a body longer than the limit, or overLimit from
    // the streamer, also reports the limit as overLimitBytes.
    if (!body || body->size() > it->bodyLimit) {
        RouteResponse failed{kFailedStatus, {}};
        if (overLimit || body)
            failed.overLimitBytes = it->bodyLimit;
        finish(it, std::move(failed));
        return;
    }
    const int status = it->status;
    finish(it, {status, std::move(*body)});
}

bool PendingFetches::isStreaming(qint64 id) const
{
    const auto it = m_pending.constFind(id);
    return it != m_pending.constEnd() && it->streaming;
}

qint64 PendingFetches::bodyLimit(qint64 id) const
{
    const auto it = m_pending.constFind(id);
    return it == m_pending.constEnd() ? 0 : it->bodyLimit;
}

bool PendingFetches::isTaking(qint64 id) const
{
    const auto it = m_pending.constFind(id);
    return it != m_pending.constEnd() && it->taking.has_value();
}

void PendingFetches::fail(qint64 id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    finish(it, {kFailedStatus, {}});
}

void PendingFetches::failAll()
{
    // Taken out first: nothing resumes inside complete(), but the table is empty before anyone runs.
    const QHash<qint64, Entry> pending = std::exchange(m_pending, {});
    for (Entry entry : pending)
        entry.completion.complete({kFailedStatus, {}});
}

QString PendingFetches::requestPath(const QUrl &url)
{
    // FullyEncoded keeps percent escapes as they are, so the page fetches the URL's encoded path.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    else if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (path.startsWith(QLatin1StringView("//")))
        path.prepend(QLatin1StringView("/."));
    // hasQuery rather than a non-empty query, so a URL ending in a bare "?" keeps it.
    if (url.hasQuery())
        path += u'?' + url.query(QUrl::FullyEncoded);
    return path;
}

} // namespace bridge

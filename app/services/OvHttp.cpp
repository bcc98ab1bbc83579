#include "OvHttp.h"

#include "services/AccessKey.h"
#include "services/Clock.h"
#include "services/Http.h"
#include "services/LaterResult.h"
#include "services/ScopedConnection.h"
#include "services/web/PageFetchRoute.h"
#include "services/web/bridge/PageOrigin.h"

#include "DurationText.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <QCoroTimer>

#include <algorithm>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

QByteArray OvResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kKiB = 1024;

QString sizeText(qint64 bytes)
{
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes >= kKiB && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

OvError timedOut(std::chrono::milliseconds limit)
{
    return {OvError::Kind::TimedOut, QStringLiteral("No answer within %1").arg(durationText(limit))};
}

OvError tooLarge(qint64 maxBytes)
{
    return {OvError::Kind::TooLarge, QStringLiteral("The answer is larger than %1").arg(sizeText(maxBytes))};
}

OvError badAddress()
{
    return {OvError::Kind::BadAddress, QStringLiteral("Only http and https addresses can be requested")};
}

using bridge::defaultPort;

// The status the page answers a request it cannot make.
constexpr int kRouteUnreachable = 599;

// Headers that prove who the app is: they go to the appliance's own origin or nowhere.
bool isCredential(const QByteArray &name)
{
    return name.compare(accesskey::kHeaderName, Qt::CaseInsensitive) == 0
        || name.compare("cookie", Qt::CaseInsensitive) == 0 || name.compare("authorization", Qt::CaseInsensitive) == 0
        || name.compare("proxy-authorization", Qt::CaseInsensitive) == 0;
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QUrl mergeQuery(QUrl url, const OvHttp::Query &query)
{
    if (query.isEmpty())
        return url;
    // The items already there stay as they were written, in their order; a given name takes the place
    // of its first occurrence and its other occurrences go.
    QStringList items;
    QSet<QString> placed;
    const QStringList existing = url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
    for (const QString &item : existing) {
        const QString name = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toLatin1());
        if (!query.contains(name)) {
            items << item;
        } else if (!placed.contains(name)) {
            items << encoded(name) + u'=' + encoded(query.value(name));
            placed.insert(name);
        }
    }
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!placed.contains(it.key()))
            items << encoded(it.key()) + u'=' + encoded(it.value());
    }
    url.setQuery(items.join(u'&'), QUrl::StrictMode);
    return url;
}

// The second half of the owner rule: the answer (or its abort) may come from inside the owner's
// destructor; the caller's coroutine is unwound from the event loop, once that destructor is done.
QCoro::Task<> leaveOwnerDestructor()
{
    co_await QCoro::sleepFor(0ms);
}

// A request through the page races the page's answer against the time limit and the owner's end;
// what loses is not cancelled (the page's request cannot be). Shared with the continuation that
// receives the answer, which may come long after the request gave up.
enum class Outcome { Answered, TimedOut, OwnerGone };

struct RouteRace {
    // The first outcome counts; the waiter resumes from the event loop, never from inside the timer,
    // signal or destructor that decided.
    later::Result<Outcome> outcome;
    std::optional<RouteResponse> answer; // when Answered and the page answered
    bool routeFailed = false; // when Answered and the route function threw

    void finish(Outcome first) { outcome.set(first); }
};

// Asks the page and leaves its answer in `race` whenever it comes. Holds the route function until
// then: a coroutine lambda reads its captures through the function object, which must outlive it
// even when the request gave up long before.
QCoro::Task<> askThePage(std::shared_ptr<PageFetchRoute::Function> route, QString method, QUrl url,
                         std::optional<QByteArray> body, qint64 maxBytes, std::shared_ptr<RouteRace> race)
{
    try {
        race->answer = co_await (*route)(method, url, body, maxBytes);
    } catch (...) {
        race->routeFailed = true;
    }
    race->finish(Outcome::Answered);
}

QCoro::Task<OvReply> viaRoute(PageFetchRoute::Function route, QString method, QUrl url, std::optional<QByteArray> body,
                              std::chrono::milliseconds timeout, OvRequestOptions options)
{
    auto race = std::make_shared<RouteRace>();
    askThePage(std::make_shared<PageFetchRoute::Function>(std::move(route)), method, url, body, options.maxBytes, race);
    const std::unique_ptr<ClockTimer> limit = appclock::clock().startSingleShot(timeout);
    QObject::connect(limit.get(), &ClockTimer::timeout, [race] { race->finish(Outcome::TimedOut); });
    ScopedConnection watchingOwner;
    if (options.owner)
        watchingOwner =
            QObject::connect(options.owner, &QObject::destroyed, [race] { race->finish(Outcome::OwnerGone); });

    // The page may answer first and the owner go before this resumes (the resume is queued): the
    // caller must not run on then either.
    const QPointer<QObject> owner(options.owner);
    // Not in the switch's condition: GCC 12 destroys a temporary of a co_await there a second time
    // when the body throws.
    const later::Result<Outcome> decided = race->outcome;
    const Outcome outcome = co_await decided;
    if (options.owner && !owner)
        throw OvOwnerGone();
    switch (outcome) {
    case Outcome::OwnerGone: throw OvOwnerGone();
    case Outcome::TimedOut: co_return timedOut(timeout);
    case Outcome::Answered: break;
    }
    if (race->routeFailed || !race->answer)
        co_return OvError{OvError::Kind::Network, QStringLiteral("The page could not make the request")};
    if (race->answer->overLimitBytes > 0)
        co_return tooLarge(std::min(options.maxBytes, race->answer->overLimitBytes));
    if (race->answer->body.size() > options.maxBytes)
        co_return tooLarge(options.maxBytes);
    co_return OvResponse{race->answer->status, std::move(race->answer->body), {}};
}
} // namespace

OvHttp::Headers OvHttp::headersFor(const OrvaneServer &server, const Headers &extra)
{
    Headers headers;
    if (accesskey::sendsKey(server.port()))
        headers.insert(accesskey::kHeaderName, accesskey::value());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        headers.removeIf([&](const auto &entry) { return entry.key().compare(it.key(), Qt::CaseInsensitive) == 0; });
        headers.insert(it.key(), it.value());
    }
    if (const std::optional<QString> cookie = sessionCookie())
        headers.insert("cookie", cookie->toUtf8());
    return headers;
}

std::optional<QString> OvHttp::sessionCookie()
{
    // The page's session travels only through the page fetch route here; the app never holds it.
    return std::nullopt;
}

QUrl OvHttp::urlFor(const OrvaneServer &server, const QString &path, const Query &query)
{
    return mergeQuery(server.url().resolved(QUrl(path)), query);
}

bool OvHttp::sameOrigin(const QUrl &a, const QUrl &b)
{
    // One origin rule for the whole app: the page bridge's (http and https only, effective ports,
    // and a URL with user info is on no origin).
    return bridge::sameOrigin(a, b);
}

bool OvHttp::isFetchable(const QUrl &url)
{
    return url.isValid() && defaultPort(url.scheme().toLower()) != -1 && !url.host().isEmpty();
}

QCoro::Task<OvReply> OvHttp::get(OrvaneServer server, QString path, Query query, std::chrono::milliseconds timeout,
                                 OvRequestOptions options)
{
    const QUrl url = urlFor(server, path, query);
    return request(QByteArrayLiteral("GET"), std::move(server), url, std::nullopt, timeout, options);
}

QCoro::Task<OvReply> OvHttp::post(OrvaneServer server, QString path, QByteArray jsonBody,
                                  std::chrono::milliseconds timeout, OvRequestOptions options)
{
    const QUrl url = urlFor(server, path);
    return request(QByteArrayLiteral("POST"), std::move(server), url, std::move(jsonBody), timeout, options);
}

QCoro::Task<OvReply> OvHttp::put(OrvaneServer server, QString path, QByteArray jsonBody,
                                 std::chrono::milliseconds timeout, OvRequestOptions options)
{
    const QUrl url = urlFor(server, path);
    return request(QByteArrayLiteral("PUT"), std::move(server), url, std::move(jsonBody), timeout, options);
}

QCoro::Task<OvReply> OvHttp::del(OrvaneServer server, QString path, std::chrono::milliseconds timeout,
                                 OvRequestOptions options)
{
    const QUrl url = urlFor(server, path);
    return request(QByteArrayLiteral("DELETE"), std::move(server), url, std::nullopt, timeout, options);
}

QCoro::Task<OvReply> OvHttp::request(QByteArray method, OrvaneServer server, QUrl url, std::optional<QByteArray> body,
                                     std::chrono::milliseconds timeout, OvRequestOptions options)
{
    if (!isFetchable(url))
        co_return badAddress();
    // Read once, now: a page that opens or closes while this request runs does not move it.
    if (PageFetchRoute::Function route = PageFetchRoute::current()) {
        // Only a path and query cross to the page, which asks its own origin: an address elsewhere
        // would be fetched from the appliance instead. Answered as the page answers what it cannot
        // reach.
        if (!sameOrigin(url, server.url()))
            co_return OvResponse{kRouteUnreachable, {}, {}};
        const QString methodName = QString::fromLatin1(method);
        OvReply reply = co_await viaRoute(std::move(route), methodName, url, std::move(body), timeout, options);
        co_return reply;
    }
    Headers extra;
    if (body)
        extra.insert("Content-Type", "application/json");
    const Headers headers = headersFor(server, extra);
    co_return co_await sendDirect(std::move(method), std::move(server), std::move(url), headers, std::move(body),
                                  timeout, options);
}

QCoro::Task<OvReply> OvHttp::sendDirect(QByteArray method, OrvaneServer server, QUrl url, Headers headers,
                                        std::optional<QByteArray> body, std::chrono::milliseconds timeout,
                                        OvRequestOptions options)
{
    if (!isFetchable(url))
        co_return badAddress();
    // The key rule is checked on the URL actually requested, not on the record: a path may be an
    // absolute URL somewhere else.
    const bool ownOrigin = sameOrigin(url, server.url()) && url.port(defaultPort(url.scheme().toLower())) != 80;
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (ownOrigin || !isCredential(it.key()))
            request.setRawHeader(it.key(), it.value());
    }

    const http::Response response =
        co_await http::send(method, request, body.value_or(QByteArray()), timeout, options.maxBytes, options.owner);
    if (response.ownerGone) {
        co_await leaveOwnerDestructor();
        throw OvOwnerGone();
    }
    if (response.timedOut)
        co_return timedOut(timeout);
    if (!response.completed)
        co_return OvError{OvError::Kind::Network, response.error};
    if (response.truncated)
        co_return tooLarge(options.maxBytes);
    co_return OvResponse{response.status, response.body, response.headers};
}

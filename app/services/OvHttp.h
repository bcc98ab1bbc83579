#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

class QObject;

// An appliance's answer, whatever its status: callers decide what a status means.
struct OvResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as sent; always empty for an answer through the page

    QString text() const { return QString::fromUtf8(body); }
    bool isSuccess() const { return status >= 200 && status < 300; }
    // The first header of that name, compared without case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
};

// The result of every OvHttp request: the answer, or why there is none (network, time-out, size, address).
using OvReply = OvResult<OvResponse>;

// Thrown out of an OvHttp co_await, on a later turn of the event loop, when the request's owner was
// destroyed first. It ends the coroutine that asked without running any more of it; do not catch it.
class OvOwnerGone : public std::exception {
public:
    const char *what() const noexcept override { return "the owner of the request was destroyed"; }
};

// Largest JSON answer read. The screens' listings (status, agenda, a page of photos) are tens of
// KiB; 16 MiB leaves a wide margin for long ones while a broken or hostile answer costs at most
// that much memory (about twice that while parsed). Downloads pass a limit of their own.
inline constexpr qint64 kOvJsonReplyLimitBytes = 16 * 1024 * 1024;

// How one request is made, beyond its address and time limit.
struct OvRequestOptions {
    // The screen (or any QObject) the answer is for. When it is destroyed before the answer arrives, a
    // direct request is aborted at once and the co_await never returns: it throws OvOwnerGone, which
    // unwinds the caller's coroutine on the next turn of the event loop (after the destructor, not
    // inside it). A screen therefore touches `this` freely after such a co_await. See OvHttp below.
    QObject *owner = nullptr;
    // Most the answer may hold; past it the transfer stops and the request fails with TooLarge.
    qint64 maxBytes = kOvJsonReplyLimitBytes;
};

// The one way the native screens talk to an appliance's JSON interface. The URL is the appliance's
// base URL with the path resolved against it (RFC 3986: "/x" replaces the path, an absolute URL
// replaces everything). While the page fetch route holds a function, the request goes through the
// open web page and the app builds no headers (an address on another origin is then answered 599 at
// once: the page could only ask its own); otherwise it is sent directly with headersFor(). A
// non-2xx status is an answer, not a failure. All static; UI thread only.
//
// The pattern for screens: tie every request to the screen, and keep going after the co_await.
//
//     QCoro::Task<> StatusScreen::load()
//     {
//         const OvRequestOptions options{.owner = this};
//         const OvReply reply = co_await OvHttp::get(m_server, QStringLiteral("/api/status"), OvHttp::Query(),
//                                                    OvHttp::kTimeout, options);
//         // Reached only while this screen exists.
//         if (!reply) {
//             snack::show(this, reply.error().text);
//             co_return;
//         }
//         if (!reply->isSuccess()) {
//             snack::show(this, OvError::status(reply->status).text);
//             co_return;
//         }
//         m_status->setText(...);
//     }
//
// Start it from the constructor or a slot and drop the task (`load();`): if the screen closes while
// the request runs, the request is aborted and load() ends where it waits. Never co_await an owned
// request inside a try block that catches everything: that would swallow OvOwnerGone.
class OvHttp {
public:
    using Query = QMap<QString, QString>;
    using Headers = QMap<QByteArray, QByteArray>;

    static constexpr std::chrono::milliseconds kTimeout{12000};
    static constexpr qint64 kJsonReplyLimitBytes = kOvJsonReplyLimitBytes;

    // GET; a non-empty `query` is merged into the URL's own (a given name replaces one already there).
    static QCoro::Task<OvReply> get(OrvaneServer server, QString path, Query query = {},
                                    std::chrono::milliseconds timeout = kTimeout, OvRequestOptions options = {});
    // POST and PUT send jsonBody unchanged, directly as Content-Type application/json.
    static QCoro::Task<OvReply> post(OrvaneServer server, QString path, QByteArray jsonBody,
                                     std::chrono::milliseconds timeout = kTimeout, OvRequestOptions options = {});
    static QCoro::Task<OvReply> put(OrvaneServer server, QString path, QByteArray jsonBody,
                                    std::chrono::milliseconds timeout = kTimeout, OvRequestOptions options = {});
    // DELETE.
    static QCoro::Task<OvReply> del(OrvaneServer server, QString path, std::chrono::milliseconds timeout = kTimeout,
                                    OvRequestOptions options = {});

    // The headers of a direct request: the access key unless the appliance is on port 80, then
    // `extra` (a name given there replaces one with the same name in any case), then the session
    // cookie if there is one.
    static Headers headersFor(const OrvaneServer &server, const Headers &extra = {});
    // The page session cookie to send directly; on this platform there never is one.
    static std::optional<QString> sessionCookie();

    // The request URL: the path resolved against the appliance's URL, then the query merged.
    static QUrl urlFor(const OrvaneServer &server, const QString &path, const Query &query = {});
    // Both http or https, with the same scheme, host and effective port (a URL without a port has its
    // scheme's default), compared as parsed URLs. A URL with user info is on no origin.
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // Only http and https URLs with a host are ever requested.
    static bool isFetchable(const QUrl &url);

    // A direct request with headers the caller already has (OvImage keeps them per appliance). Whatever
    // the headers say, credentials (the access key, cookies, authorization) go only to the appliance's
    // own origin and never to port 80. Does not look at the page fetch route.
    static QCoro::Task<OvReply> sendDirect(QByteArray method, OrvaneServer server, QUrl url, Headers headers,
                                           std::optional<QByteArray> body, std::chrono::milliseconds timeout,
                                           OvRequestOptions options);

private:
    static QCoro::Task<OvReply> request(QByteArray method, OrvaneServer server, QUrl url,
                                        std::optional<QByteArray> body, std::chrono::milliseconds timeout,
                                        OvRequestOptions options);
};

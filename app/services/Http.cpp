#include "Http.h"

#include "ScopedConnection.h"

#include "services/SignalOrLimit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>

namespace http {
namespace {
// Qt's own buffer for a reply: the reply stops reading the socket while it is full, so memory
// stays small whatever the peer sends; readyRead drains it into the body as data comes.
constexpr qint64 kReadBufferBytes = 64 * 1024;

QNetworkReply *start(const QByteArray &method, const QNetworkRequest &request, const QByteArray &body)
{
    QNetworkAccessManager &manager = network();
    if (method == "GET")
        return manager.get(request);
    if (method == "POST")
        return manager.post(request, body);
    if (method == "PUT")
        return manager.put(request, body);
    if (method == "DELETE" && body.isEmpty())
        return manager.deleteResource(request);
    return manager.sendCustomRequest(request, method, body);
}
} // namespace

QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit, qint64 maxBytes)
{
    return send(QByteArrayLiteral("GET"), std::move(request), {}, limit, maxBytes);
}

QCoro::Task<Response> send(QByteArray method, QNetworkRequest request, QByteArray body, std::chrono::milliseconds limit,
                           qint64 maxBytes, QObject *owner)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = start(method, request, body);
    reply->setReadBufferSize(std::min(kReadBufferBytes, std::max<qint64>(maxBytes, 1)));

    Response response;
    int statusAtCut = 0;
    bool ownerGone = false;
    // Runs from the event loop while we wait below; `response` lives in this frame until then.
    ScopedConnection reading(
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&response, &statusAtCut, reply, maxBytes] {
            if (response.truncated)
                return;
            const qint64 room = maxBytes - response.body.size();
            response.body += reply->read(std::max<qint64>(room, 0));
            if (reply->bytesAvailable() > 0) {
                // More than the limit: keep what was read, and stop the transfer.
                response.truncated = true;
                statusAtCut = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                reply->abort();
            }
        }));
    // The abort below finishes the reply at once, which ends the wait.
    ScopedConnection watchingOwner;
    if (owner) {
        watchingOwner = QObject::connect(owner, &QObject::destroyed, reply, [&ownerGone, reply] {
            ownerGone = true;
            reply->abort();
        });
    }

    // The limit runs on the program's clock, from here.
    SignalOrLimit finishing(reply.data(), &QNetworkReply::finished, limit);
    bool finished = reply->isFinished();
    if (!finished)
        finished = co_await finishing;
    watchingOwner.disconnect();
    if (!reply) {
        response = {};
        response.error = QStringLiteral("request vanished");
        co_return response;
    }
    reading.disconnect();
    if (ownerGone) {
        reply->deleteLater();
        response = {};
        response.ownerGone = true;
        response.error = QStringLiteral("cancelled");
        co_return response;
    }
    if (response.truncated) {
        response.completed = true;
        response.status = statusAtCut;
        response.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        co_return response;
    }
    if (!finished) {
        reply->abort();
        reply->deleteLater();
        response = {};
        response.timedOut = true;
        response.error = QStringLiteral("timed out");
        co_return response;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports an error status (4xx, 5xx) as an error too; any other error with a status means the
    // body broke off or did not decode: that is a failed request, not a short success.
    const bool statusError = status.isValid() && status.toInt() >= 400;
    const bool bodyFailed = reply->error() != QNetworkReply::NoError && !statusError;
    if (status.isValid() && !bodyFailed) {
        response.completed = true;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        // What arrived with the end of the reply, after the last readyRead.
        const qint64 room = maxBytes - response.body.size();
        response.body += reply->read(std::max<qint64>(room, 0));
        response.truncated = reply->bytesAvailable() > 0;
    } else {
        response = {};
        response.error = reply->errorString();
    }
    reply->deleteLater();
    co_return response;
}

} // namespace http

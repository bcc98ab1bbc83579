#include "Http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroNetworkReply>

#include <algorithm>

namespace http {
namespace {
// Qt's own buffer for a reply: the reply stops reading the socket while it is full, so memory
// stays small whatever the peer sends; readyRead drains it into the body as data comes.
constexpr qint64 kReadBufferBytes = 64 * 1024;
} // namespace

QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit, qint64 maxBytes)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = network().get(request);
    reply->setReadBufferSize(std::min(kReadBufferBytes, std::max<qint64>(maxBytes, 1)));

    Response response;
    int statusAtCut = 0;
    // Runs from the event loop while we wait below; `response` lives in this frame until then.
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
    });

    const bool finished = co_await qCoro(reply.data()).waitForFinished(limit);
    if (!reply) {
        response = {};
        response.error = QStringLiteral("request vanished");
        co_return response;
    }
    QObject::disconnect(reply, &QNetworkReply::readyRead, reply, nullptr);
    if (response.truncated) {
        response.completed = true;
        response.status = statusAtCut;
        reply->deleteLater();
        co_return response;
    }
    if (!finished) {
        reply->abort();
        reply->deleteLater();
        response = {};
        response.error = QStringLiteral("timed out");
        co_return response;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        response.completed = true;
        response.status = status.toInt();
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

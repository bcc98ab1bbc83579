#include "Http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroNetworkReply>

namespace http {

QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = network().get(request);
    const bool finished = co_await qCoro(reply.data()).waitForFinished(limit);

    Response response;
    if (!reply) {
        response.error = QStringLiteral("request vanished");
        co_return response;
    }
    if (!finished) {
        reply->abort();
        reply->deleteLater();
        response.error = QStringLiteral("timed out");
        co_return response;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        response.completed = true;
        response.status = status.toInt();
        response.body = reply->readAll();
    } else {
        response.error = reply->errorString();
    }
    reply->deleteLater();
    co_return response;
}

} // namespace http

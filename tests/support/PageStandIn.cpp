/*
 * function() returns a coroutine that logs each request's path and query. While hold is set, it
 * parks on the gate object's objectNameChanged signal. It then sends the request through
 * http::send with the access key header and counts the request answered. letGo() changes the
 * gate's name, which wakes every parked request.
 */
#include "PageStandIn.h"

#include "services/AccessKey.h"
#include "services/Http.h"

#include <QCoroSignal>

using namespace std::chrono_literals;

PageFetchRoute::Function PageStandIn::function()
{
    return [this](QString method, QUrl url, std::optional<QByteArray> body,
                  qint64 maxBytes) -> QCoro::Task<RouteResponse> {
        asked << url.path() + (url.hasQuery() ? u'?' + url.query() : QString());
        if (hold)
            co_await qCoro(m_gate.get(), &QObject::objectNameChanged);
        QNetworkRequest request(url);
        request.setRawHeader(accesskey::kHeaderName, accesskey::value());
        const http::Response response = co_await http::send(method.toLatin1(), request, body.value_or(QByteArray()),
                                                            10s, std::min(maxBytes, qint64(1) << 20));
        ++answered;
        co_return RouteResponse{response.completed ? response.status : 599, response.body};
    };
}

void PageStandIn::letGo()
{
    m_gate->setObjectName(m_gate->objectName() + u'x');
}

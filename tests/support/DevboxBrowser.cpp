#include "DevboxBrowser.h"

#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

namespace devboxbrowser {

namespace {
constexpr int kReplyTimeoutMs = 10000;
}

// Returns the first cookie of that name set by this answer, or a default-constructed cookie when
// there is none.
QNetworkCookie Answer::cookie(const QByteArray &name) const
{
    for (const QNetworkCookie &c : cookies) {
        if (c.name() == name)
            return c;
    }
    return QNetworkCookie();
}

// A body that is not a JSON object, or not JSON at all, gives an empty object.
QJsonObject Answer::json() const
{
    return QJsonDocument::fromJson(body).object();
}

Browser::Browser(int port)
    : m_port(port)
{
    // The jar is parented to the manager, which deletes it.
    m_nam.setCookieJar(new QNetworkCookieJar(&m_nam));
}

Answer Browser::get(const QString &pathAndQuery, const Headers &headers)
{
    return send("GET", pathAndQuery, {}, {}, headers);
}

Answer Browser::post(const QString &path, const QByteArray &body, const QByteArray &type, const Headers &headers)
{
    return send("POST", path, body, type, headers);
}

Answer Browser::put(const QString &path, const QByteArray &body, const QByteArray &type, const Headers &headers)
{
    return send("PUT", path, body, type, headers);
}

Answer Browser::del(const QString &path, const Headers &headers)
{
    return send("DELETE", path, {}, {}, headers);
}

Answer Browser::postForm(const QString &path, const QList<QPair<QString, QString>> &fields, const Headers &headers)
{
    QUrlQuery form;
    // toPercentEncoding escapes '&' and '=', so a value containing them stays one field.
    for (const auto &[name, value] : fields)
        form.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return post(path, form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded", headers);
}

Answer Browser::send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body,
                     const QByteArray &type, const Headers &headers)
{
    // pathAndQuery is appended right after the port, so it must begin with '/'.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery)));
    // Redirects are not followed, so a 3xx answer comes back with its Location for the test to
    // inspect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!type.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_nam.sendCustomRequest(request, verb, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The wait's result is ignored. On timeout the status attribute is unset and reads as 0, which
    // Answer treats as no HTTP answer.
    finished.wait(kReplyTimeoutMs);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.location = reply->rawHeader("Location");
    answer.cacheControl = reply->rawHeader("Cache-Control");
    answer.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    // Deleted on a later event loop turn, after every field has been copied out.
    reply->deleteLater();
    return answer;
}

} // namespace devboxbrowser

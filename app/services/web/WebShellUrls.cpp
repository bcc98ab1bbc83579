/*
 * Builds the web shell's first address and judges page addresses against the appliance.
 * bootstrapUrl adds the access key when the port needs it. isOffOrigin drives the Back pill.
 * shownHost formats a page's host for the top bar.
 */
#include "WebShellUrls.h"

#include "services/AccessKey.h"
#include "services/web/bridge/PageOrigin.h"

#include <QUrlQuery>

namespace webshell {

QUrl bootstrapUrl(const OrvaneServer &server)
{
    QUrl url = server.url();
    if (accesskey::sendsKey(server.port())) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("mkey"),
                           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(accesskey::value()))));
        url.setQuery(query);
    }
    return url;
}

bool isOffOrigin(const QString &text, const OrvaneServer &server)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.host() != server.host())
        return true;
    const int defaultPort = bridge::defaultPort(url.scheme());
    int port = url.port();
    // A URL with no port, or with its scheme's default, compares as port 80. On a server at port
    // 80, such a URL on the same host is therefore never off origin, whatever its scheme.
    if (port == -1 || port == defaultPort)
        port = 80;
    return port != server.port();
}

QString shownHost(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return {};
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port();
    if (port != -1 && port != bridge::defaultPort(url.scheme()))
        host += u':' + QString::number(port);
    if (host.size() > kShownHostChars)
        host = QStringLiteral("\u2026") + host.right(kShownHostChars - 1);
    return host;
}

} // namespace webshell

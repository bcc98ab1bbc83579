/*
 * Adds the access key to a music URL as the "mkey" query item only for the appliance's own origin,
 * and strips it again.
 */
#include "AuthUri.h"

#include "services/AccessKey.h"
#include "services/OvHttp.h"

#include <QUrlQuery>

namespace musicauth {

namespace {
int effectivePort(const QUrl &url)
{
    // An explicit port wins; otherwise https gives 443 and anything else 80.
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}
} // namespace

bool isNetworkUrl(const QUrl &url)
{
    return OvHttp::isFetchable(url);
}

QUrl authUri(const OrvaneServer &server, const QUrl &url)
{
    // Both the appliance's port and the URL's effective port must pass sendsKey before the key is
    // added.
    if (!isNetworkUrl(url) || !accesskey::sendsKey(server.port()))
        return url;
    if (!OvHttp::sameOrigin(url, server.url()) || !accesskey::sendsKey(effectivePort(url)))
        return url;
    // Any existing mkey is removed first, so the result carries exactly one.
    QUrl keyed = withoutKey(url);
    QUrlQuery query(keyed);
    query.addQueryItem(QString::fromLatin1(kKeyParameter),
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(accesskey::value()))));
    keyed.setQuery(query);
    return keyed;
}

QUrl withoutKey(QUrl url)
{
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    if (!query.hasQueryItem(QString::fromLatin1(kKeyParameter)))
        return url;
    query.removeAllQueryItems(QString::fromLatin1(kKeyParameter));
    // When mkey was the only item, the query is dropped entirely rather than left empty.
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);
    return url;
}

} // namespace musicauth

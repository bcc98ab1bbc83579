/*
 * Decides origins for http and https URLs: a URL has one only when valid, with one of those
 * schemes, a host and no user info. sameOrigin compares scheme, encoded host and effective port;
 * originText writes scheme and host with a default port left out. mayHandleMessage requires the
 * main frame, a reported origin with no path, query or fragment, and both it and the page URL on
 * the appliance's origin.
 */
#include "PageOrigin.h"

namespace bridge {

// Any other scheme gives -1, which hasOrigin treats as having no origin.
int defaultPort(const QString &scheme)
{
    if (scheme.compare(u"http", Qt::CaseInsensitive) == 0)
        return 80;
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0)
        return 443;
    return -1;
}

namespace {
// QUrl lower-cases the scheme and the host and turns an international host into its ASCII form.
bool hasOrigin(const QUrl &url)
{
    return url.isValid() && defaultPort(url.scheme()) != -1 && !url.host().isEmpty() && url.userInfo().isEmpty();
}
} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!hasOrigin(a) || !hasOrigin(b))
        return false;
    const int port = defaultPort(a.scheme());
    return a.scheme() == b.scheme() && a.host(QUrl::FullyEncoded) == b.host(QUrl::FullyEncoded)
        && a.port(port) == b.port(port);
}

QString originText(const QUrl &url)
{
    if (!hasOrigin(url))
        return {};
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host(QUrl::FullyEncoded));
    const int port = url.port(defaultPort(url.scheme()));
    origin.setPort(port == defaultPort(url.scheme()) ? -1 : port);
    return origin.toString(QUrl::FullyEncoded);
}

bool mayHandleMessage(const QUrl &appliance, const QUrl &pageUrl, const QString &reportedOrigin, bool mainFrame)
{
    if (!mainFrame)
        return false;
    const QUrl reported(reportedOrigin, QUrl::StrictMode);
    const bool bare = reported.path().isEmpty() && !reported.hasQuery() && !reported.hasFragment();
    return bare && sameOrigin(appliance, reported) && sameOrigin(appliance, pageUrl);
}

} // namespace bridge

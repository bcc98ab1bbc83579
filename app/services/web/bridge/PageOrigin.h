#pragma once

#include <QString>
#include <QUrl>

// Which documents the page bridge listens to and the page fetch route runs in: those on the
// appliance's origin. An origin is a scheme (http or https), a host and an effective port (a URL
// without a port has its scheme's default), always compared as parsed URLs, never as text.
namespace bridge {

// 80 for http, 443 for https (any letter case), -1 for any other scheme.
int defaultPort(const QString &scheme);

// Both URLs are http or https, with the same scheme, the same non-empty host and the same effective
// port. A URL with user info is never on any origin here: parsers disagree about where user info ends
// (a `\` before the `@`), and the appliance's pages never carry it.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The origin as a browser writes `location.origin`: "http://host:1337", "https://edge.lan" (the port
// only when it is not the scheme's default, the host in ASCII form). Empty for a URL without one.
QString originText(const QUrl &url);

// A message from the page may be handled: it comes from the main frame (mainFrame), the forwarder
// that sent it ran in a document whose `location.origin` was reportedOrigin, and the view shows a
// document at pageUrl; both are on the appliance's origin. reportedOrigin must be a bare origin
// (no path, query, fragment or user info), as `location.origin` always is.
bool mayHandleMessage(const QUrl &appliance, const QUrl &pageUrl, const QString &reportedOrigin, bool mainFrame);

} // namespace bridge

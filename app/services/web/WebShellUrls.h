#pragma once

#include "models/OrvaneServer.h"

#include <QString>
#include <QUrl>

// The web shell's two address rules.
namespace webshell {

// The first page: the appliance's base URL, with exactly one query parameter, mkey (the access
// key), unless the appliance is on port 80, which needs none.
QUrl bootstrapUrl(const OrvaneServer &server);

// The page shown is not the appliance's own: it does not parse or has no host (about:blank) → false;
// another host (exact text) → true; else its port, counting a URL without one (or with its scheme's
// default) as 80, differs from the appliance's. Only the Back pill follows this; the page bridge
// and the fetch route use the stricter same-origin rule.
bool isOffOrigin(const QString &url, const OrvaneServer &server);

// At most this many characters of a host are shown.
inline constexpr qsizetype kShownHostChars = 64;

// The host of a page as the top bar names it: in its ASCII form (an international name as
// "xn--…", so no look-alike letters), an IPv6 address in brackets, with the port unless it is the
// scheme's default. A longer one keeps its end, where the site's own name is, after "…". Empty for
// a URL without a host.
QString shownHost(const QUrl &url);

} // namespace webshell

#pragma once

#include "models/OrvaneServer.h"

#include <QString>
#include <QUrl>

// Where the access key may travel on a music URL (the library, a stream, a download, a cover).
namespace musicauth {

// The query parameter that carries the access key where a header cannot (a stream, a cover).
inline constexpr char kKeyParameter[] = "mkey";

// http or https with a host: the only URLs the player fetches from the network.
bool isNetworkUrl(const QUrl &url);

// url with "mkey" set to the access key when it is an http(s) URL on the appliance's own origin (scheme,
// host, effective port) and that port is not 80; any other URL as it is. A URL on another host never
// gets the key, whatever the appliance lists.
QUrl authUri(const OrvaneServer &server, const QUrl &url);

// url without any "mkey" parameter: what ids, covers and the offline index keep.
QUrl withoutKey(QUrl url);

} // namespace musicauth

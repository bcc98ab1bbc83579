#pragma once

#include <QNetworkRequest>

// Where the access key goes: never to port 80, the appliance's plain port; as the header
// X-OV-Zavudo-Key wherever the app builds the request itself.
namespace accesskey {

inline constexpr char kHeaderName[] = "X-OV-Zavudo-Key";

bool sendsKey(int port);
QByteArray value();
void applyHeader(QNetworkRequest &request, int port);

} // namespace accesskey

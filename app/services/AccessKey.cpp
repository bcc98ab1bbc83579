/*
 * Decides by port whether the app's own requests carry the build's access key, and adds it as a
 * header.
 */
#include "AccessKey.h"

#include "BuildConfig.h"

namespace accesskey {

bool sendsKey(int port)
{
    return port != 80;
}

QByteArray value()
{
    return QByteArray(buildconfig::kAccessKey);
}

void applyHeader(QNetworkRequest &request, int port)
{
    if (sendsKey(port))
        request.setRawHeader(kHeaderName, value());
}

} // namespace accesskey

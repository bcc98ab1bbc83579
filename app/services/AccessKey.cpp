#include "AccessKey.h"

#include "BuildConfig.h"

namespace accesskey {

bool sendsKey(int port)
{
    return port != 80;
}

QByteArray value()
{
    return QByteArray(buildconfig::accessKey);
}

void applyHeader(QNetworkRequest &request, int port)
{
    if (sendsKey(port))
        request.setRawHeader(headerName, value());
}

} // namespace accesskey

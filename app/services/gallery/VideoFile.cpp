#include "VideoFile.h"

#include <QMimeDatabase>

namespace videofile {

std::optional<QString> suffixFor(const QByteArray &bytes)
{
    // By content only: the name the appliance gave plays no part.
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    if (!type.isValid() || !type.name().startsWith(u"video/"))
        return std::nullopt;
    const QString suffix = type.preferredSuffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return u'.' + suffix;
}

} // namespace videofile

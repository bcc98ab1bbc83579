/*
 * Decides from the bytes' detected MIME type whether they are a video; savedName builds on
 * suffixFor and keeps the given name when its suffix already matches.
 */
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

std::optional<QString> savedName(const QString &name, const QByteArray &bytes)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    const std::optional<QString> suffix = suffixFor(bytes);
    if (!suffix)
        return std::nullopt;
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 skips names that start with a dot; the suffix is lower-cased first, so "clip.MP4"
    // can stay, while "clip" gets the type's preferred suffix appended.
    if (dot > 0 && type.suffixes().contains(name.mid(dot + 1).toLower()))
        return name;
    return name + *suffix;
}

} // namespace videofile

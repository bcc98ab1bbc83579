/*
 * Maps a file input's accept list to one picker filter group, and a file name's extension to a
 * media type, using fixed tables.
 */
#include "UploadTypes.h"

#include <QHash>

namespace uploadtypes {

QList<FilterGroup> typeGroupsFor(const QString &accept)
{
    static const QHash<QString, QStringList> kByType{
        {QStringLiteral("audio/mpeg"), {QStringLiteral("mp3")}},
        {QStringLiteral("audio/*"),
         {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
          QStringLiteral("ogg")}},
        {QStringLiteral("image/*"),
         {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"),
          QStringLiteral("gif")}},
        {QStringLiteral("image/png"), {QStringLiteral("png")}},
        {QStringLiteral("image/jpeg"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {QStringLiteral("image/webp"), {QStringLiteral("webp")}},
    };
    QStringList extensions;
    const auto add = [&extensions](const QString &extension) {
        if (!extensions.contains(extension))
            extensions << extension;
    };
    for (const QString &piece : accept.toLower().split(u',')) {
        const QString token = piece.trimmed();
        if (token.isEmpty())
            continue;
        if (token.startsWith(u'.'))
            add(token.mid(1));
        else
            for (const QString &extension : kByType.value(token))
                add(extension);
    }
    if (extensions.isEmpty())
        return {};
    return {FilterGroup{QStringLiteral("Supported files"), extensions}};
}

QString mimeFor(const QString &name)
{
    static const QHash<QString, QString> kByExtension{
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")}, {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},   {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},   {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},   {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
    };
    // Only the text after the last dot counts, lowercased. "photo.JPG" gives image/jpeg,
    // "a.tar.gz" gives octet-stream, and a name with no dot looks up the empty extension, which is
    // not in the table.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return kByExtension.value(extension, QStringLiteral("application/octet-stream"));
}

} // namespace uploadtypes

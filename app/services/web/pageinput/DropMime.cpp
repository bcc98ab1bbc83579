/*
 * Picks a media type for a dropped file by matching the lowercased name's ending against a fixed
 * table.
 */
#include "DropMime.h"

#include <array>
#include <utility>

namespace pageinput {

QString dropMime(const QString &name)
{
    static constexpr std::array<std::pair<const char *, const char *>, 14> kTypes{{
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".pdf", "application/pdf"},
        {".txt", "text/plain"},
        {".log", "text/plain"},
        {".md", "text/markdown"},
        {".markdown", "text/markdown"},
        {".csv", "text/csv"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".m4a", "audio/mp4"},
    }};
    const QString lower = name.toLower();
    // The dot is part of each ending, so "notes.backup.TXT" gives text/plain while a bare "png"
    // matches nothing.
    for (const auto &[ending, type] : kTypes) {
        if (lower.endsWith(QLatin1StringView(ending)))
            return QString::fromLatin1(type);
    }
    return {};
}

} // namespace pageinput

#pragma once

#include "models/TrackItem.h"

#include <QList>
#include <QString>

// The offline tracks' file names and their index, the JSON text kept in the preferences store.
namespace offlineindex {

// The longest extension an offline file keeps from its URL; a longer one is no extension ("a.verylong…").
inline constexpr qsizetype kMaxExtensionLength = 10;
inline const QString kDefaultExtension = QStringLiteral(".mp3");
// An index larger than this was not written by us: dropped whole.
inline constexpr qsizetype kMaxIndexBytes = 32 * 1024 * 1024;

// 32-bit FNV-1a of the text's UTF-8: the same on every start (qHash is seeded per process), so an
// offline file is found again by its id.
quint32 fnv1a32(const QByteArray &bytes);

// "{hash in lower-case hex, no leading zeros}{extension}": the extension of the URL path's last segment
// when 1 to kMaxExtensionLength ASCII letters and digits follow its last dot, else ".mp3". Nothing of
// the id but those letters and digits reaches the name, so no id chooses a path.
QString cacheFileName(const QString &id);

// The index as a JSON list, one object per track with "id", "title", "artist", "album", "artUri" and
// "extras" in this order (null for an absent one; "modified" always a real, "1700000000.0"). The
// duration is not kept. An empty list is "[]".
QString encodeGallery(const QList<TrackItem> &tracks);

// The tracks of an index text. Anything odd (not JSON, not a list, an element that is not an object,
// an "id" that is not an http(s) URL text, a member of another type) drops the whole index: an empty
// list. A missing or null "title" is "Track"; a missing or null optional member is absent.
QList<TrackItem> decodeGallery(const QString &text);

} // namespace offlineindex

/*
 * Turns a track id into a file name that stays the same across runs, and converts the list of
 * offline tracks to and from JSON text. cacheFileName joins the FNV-1a hash of the id's UTF-8 with
 * an extension taken only from ASCII letters and digits of the URL path's last segment.
 * encodeGallery writes one object per track in a fixed member order. decodeGallery checks the
 * size, parses, and passes each element to decodeTrack; one element that fails empties the whole
 * result.
 */
#include "OfflineIndex.h"

#include "services/json/OrderedJson.h"
#include "services/music/AuthUri.h"
#include "services/music/MusicRecords.h"

#include <QUrl>

namespace offlineindex {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString extensionOf(const QString &id)
{
    const QUrl url(id, QUrl::StrictMode);
    const QString path = url.isValid() ? url.path() : id;
    // With no slash, lastIndexOf gives -1, so the segment is the whole path.
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0)
        return kDefaultExtension;
    const QStringView letters = QStringView(segment).mid(dot + 1);
    // A trailing dot, as in "song.", leaves no letters and falls back to the default.
    if (letters.isEmpty() || letters.size() > kMaxExtensionLength)
        return kDefaultExtension;
    for (QChar c : letters) {
        if (!isAsciiLetterOrDigit(c))
            return kDefaultExtension;
    }
    return u'.' + letters.toString();
}

ojson::Value optionalText(const std::optional<QString> &text)
{
    return text ? ojson::Value(*text) : ojson::Value();
}

// The extras as they are, with "modified" written as a real whatever it was read as.
ojson::Value extrasValue(const std::optional<ojson::Object> &extras)
{
    if (!extras)
        return {};
    // Works on a copy, so the track's own extras stay as they are.
    ojson::Object members = *extras;
    for (ojson::Member &member : members) {
        if (member.first == u"modified") {
            if (const std::optional<double> number = member.second.toNumber())
                member.second = ojson::Value(*number);
        }
    }
    return ojson::Value(std::move(members));
}

// A member that may be missing or null (nullopt inside: absent); a member of another kind is a fault
// (nullopt outside).
std::optional<std::optional<QString>> optionalTextMember(const ojson::Value &object, QStringView name)
{
    const ojson::Value *member = object.member(name);
    if (!member || member->isNull())
        return std::optional<QString>();
    if (std::optional<QString> text = member->toText())
        return text;
    return std::nullopt;
}

std::optional<TrackItem> decodeTrack(const ojson::Value &element)
{
    if (!element.isObject())
        return std::nullopt;
    TrackItem track;
    const std::optional<QString> id = element.text(u"id");
    if (!id || !musicauth::isNetworkUrl(QUrl(*id, QUrl::StrictMode)))
        return std::nullopt;
    track.id = *id;
    const auto title = optionalTextMember(element, u"title");
    const auto artist = optionalTextMember(element, u"artist");
    const auto album = optionalTextMember(element, u"album");
    const auto art = optionalTextMember(element, u"artUri");
    // Any of these four that is present with a non-text value rejects the whole track.
    if (!title || !artist || !album || !art)
        return std::nullopt;
    track.title = title->value_or(musicrecords::kDefaultTitle);
    track.artist = *artist;
    track.album = *album;
    if (*art) {
        const QUrl url(**art, QUrl::StrictMode);
        // An art URL that does not parse or is empty is left out, instead of failing the track.
        if (url.isValid() && !url.isEmpty())
            track.artUrl = url;
    }
    if (const ojson::Value *extras = element.member(u"extras"); extras && !extras->isNull()) {
        const ojson::Object *members = extras->toObject();
        // Extras that are present but are not an object reject the track.
        if (!members)
            return std::nullopt;
        track.extras = *members;
    }
    return track;
}

} // namespace

quint32 fnv1a32(const QByteArray &bytes)
{
    quint32 hash = 0x811c9dc5u;
    for (const char byte : bytes) {
        // The byte goes through quint8 so that values from 0x80 up enter as 128..255 instead of
        // being sign-extended; the multiplication wraps modulo 2^32.
        hash ^= quint8(byte);
        hash *= 0x01000193u;
    }
    return hash;
}

QString cacheFileName(const QString &id)
{
    return QString::number(fnv1a32(id.toUtf8()), 16) + extensionOf(id);
}

QString encodeGallery(const QList<TrackItem> &tracks)
{
    ojson::Array list;
    list.reserve(tracks.size());
    for (const TrackItem &track : tracks) {
        list.append(ojson::Object{
            {QStringLiteral("id"), track.id},
            {QStringLiteral("title"), track.title},
            {QStringLiteral("artist"), optionalText(track.artist)},
            {QStringLiteral("album"), optionalText(track.album)},
            {QStringLiteral("artUri"),
             optionalText(track.artUrl ? std::optional(track.artUrl->toString(QUrl::FullyEncoded)) : std::nullopt)},
            {QStringLiteral("extras"), extrasValue(track.extras)},
        });
    }
    return QString::fromUtf8(ojson::write(ojson::Value(std::move(list))));
}

QList<TrackItem> decodeGallery(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The limit is applied to the UTF-8 bytes, before any parsing.
    if (bytes.size() > kMaxIndexBytes)
        return {};
    const std::optional<ojson::Value> json = ojson::parse(bytes);
    const ojson::Array *items = json ? json->toArray() : nullptr;
    if (!items)
        return {};
    QList<TrackItem> tracks;
    tracks.reserve(items->size());
    for (const ojson::Value &item : *items) {
        std::optional<TrackItem> track = decodeTrack(item);
        // One bad element empties the whole result rather than keeping the good ones.
        if (!track)
            return {};
        tracks.append(std::move(*track));
    }
    return tracks;
}

} // namespace offlineindex

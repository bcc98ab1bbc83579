/*
 * Turns the appliance's library reply into TrackItems. tracksFromLibrary checks that the reply is
 * a list of objects, caps the count, and passes each element to mediaItemFromJson. That function
 * resolves the stream and cover against the server and copies the display fields. An element with
 * no usable stream is dropped without failing the load.
 */
#include "MusicRecords.h"

#include "services/music/AuthUri.h"

namespace musicrecords {

namespace {

// Missing or whitespace-only text counts as absent. Other text is returned untrimmed.
std::optional<QString> nonBlankText(const ojson::Value &object, QStringView name)
{
    std::optional<QString> text = object.text(name);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// A path or address from the library resolved against the appliance, as something the network may
// fetch, without the key; nothing otherwise.
std::optional<QUrl> resolved(const OrvaneServer &server, const QString &path)
{
    const QUrl url = musicauth::withoutKey(server.url().resolved(QUrl(path)));
    if (!musicauth::isNetworkUrl(url))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<TrackItem> mediaItemFromJson(const OrvaneServer &server, const ojson::Value &element)
{
    if (!element.isObject())
        return std::nullopt;
    // "play_url" wins when it has non-blank text. Otherwise "url" is taken as is, and only an
    // empty or missing value rejects the element.
    std::optional<QString> path = nonBlankText(element, u"play_url");
    if (!path)
        path = element.text(u"url");
    if (!path || path->isEmpty())
        return std::nullopt;
    const std::optional<QUrl> stream = resolved(server, *path);
    if (!stream)
        return std::nullopt;

    TrackItem track;
    // The id is the fully encoded resolved URL. sourceUriFor later turns this same string back
    // into the stream address.
    track.id = stream->toString(QUrl::FullyEncoded);
    // A cover that does not resolve leaves the track without art; the track itself is kept.
    if (const std::optional<QString> cover = element.text(u"cover_url"); cover && !cover->isEmpty())
        track.artUrl = resolved(server, *cover);
    if (std::optional<QString> name = nonBlankText(element, u"name"))
        track.title = *name;
    else
        track.title = element.text(u"filename").value_or(kDefaultTitle);
    track.album = kAlbum;
    track.artist = server.name();

    const ojson::Value *meta = element.member(u"meta");
    // A missing "meta" object, or a missing member in it, gives empty text.
    const auto metaText = [meta](QStringView name) { return meta ? meta->text(name).value_or(QString()) : QString(); };
    track.extras = ojson::Object{
        {QStringLiteral("download"), element.text(u"download").value_or(QString())},
        {QStringLiteral("lyrics"), metaText(u"lyrics")},
        {QStringLiteral("prompt"), metaText(u"prompt")},
        {QStringLiteral("modified"), element.number(u"modified").value_or(0.0)},
        {QStringLiteral("server"), server.name()},
    };
    return track;
}

OvResult<QList<TrackItem>> tracksFromLibrary(const OrvaneServer &server, const ojson::Value &reply)
{
    const ojson::Array *items = reply.toArray();
    if (!items)
        return OvError{OvError::Kind::Unreadable, QStringLiteral("The music library is not a JSON list")};
    QList<TrackItem> tracks;
    for (const ojson::Value &item : *items) {
        // One non-object element fails the whole reply. This check runs before the cap, so the
        // element after the limit is still checked before the loop ends.
        if (!item.isObject())
            return OvError{OvError::Kind::Unreadable, QStringLiteral("The music library holds a non-object")};
        // The cap counts kept tracks, not elements; dropped elements don't use it up.
        if (tracks.size() == kMaxTracks)
            break;
        if (std::optional<TrackItem> track = mediaItemFromJson(server, item))
            tracks.append(std::move(*track));
    }
    return tracks;
}

} // namespace musicrecords

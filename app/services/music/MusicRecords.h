#pragma once

#include "models/OrvaneServer.h"
#include "models/TrackItem.h"
#include "services/OvResult.h"
#include "services/json/OrderedJson.h"

#include <QList>
#include <QString>

#include <optional>

// The appliance's music library ("/api/music/gallery"), read defensively: every member is optional.
namespace musicrecords {

inline const QString kAlbum = QStringLiteral("Orvane Music");
inline const QString kDefaultTitle = QStringLiteral("Track");

// A library of a few thousand tracks is large; a hostile list of a million empty objects stops here.
inline constexpr qsizetype kMaxTracks = 20'000;

// One element of the library as a track of `server`, or nothing when it names no stream the player
// could fetch: no "play_url" or "url", or one that resolves to something other than http(s). The id
// and the cover are resolved against the appliance's base URL and never keep an "mkey" parameter.
std::optional<TrackItem> mediaItemFromJson(const OrvaneServer &server, const ojson::Value &element);

// The whole reply: a list of objects (anything else fails the load), each element that gives a track,
// in list order, at most kMaxTracks.
OvResult<QList<TrackItem>> tracksFromLibrary(const OrvaneServer &server, const ojson::Value &reply);

} // namespace musicrecords

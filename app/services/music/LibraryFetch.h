#pragma once

#include "models/OrvaneServer.h"
#include "models/TrackItem.h"
#include "services/OvResult.h"

#include <QList>

#include <QCoroTask>

#include <chrono>

// Loads an appliance's music library straight from it (never through a page, so it works with the web
// shell closed), with the access key as "mkey" where the appliance takes it.
namespace libraryfetch {

inline constexpr char kPath[] = "/api/music/gallery";
inline constexpr std::chrono::milliseconds kTimeLimit{12000};
// The library carries every track's lyrics and prompt: a few KiB each, some thousands of tracks.
inline constexpr qint64 kLimitBytes = 8 * 1024 * 1024;

// The tracks of the library, in its order. Failures: "HttpException: HTTP {status}" for a status other
// than 200, the network's own text, "No answer within 12 s", a reply past kLimitBytes, or a body that is
// not a JSON list of objects.
QCoro::Task<OvResult<QList<TrackItem>>> fetchGallery(OrvaneServer server);

} // namespace libraryfetch

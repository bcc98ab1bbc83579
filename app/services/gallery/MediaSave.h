#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

class QObject;

// Fetching a photo or a video from the appliance to hand it to the desktop: the whole file through
// OvHttp (directly or through the page), written by filejobs::writeDownload into a new folder private
// to the user, under ".part" until complete. Never under a name another user could foresee in the
// shared temporary folder.
namespace mediasave {

// Sharing a photo.
inline constexpr std::chrono::milliseconds kShareTimeout{60'000};
inline constexpr qint64 kShareLimitBytes = 64LL * 1024 * 1024;
// Playing a video: held whole in memory before it is written, as the page's answers are.
inline constexpr std::chrono::milliseconds kPlayTimeout{300'000};
inline constexpr qint64 kPlayLimitBytes = 1024LL * 1024 * 1024;

// The name a file is saved under: the part of the appliance's path after its last "/", made a safe
// plain file name (only what follows a backslash, no colon; "download" when nothing is left).
QString fileNameFor(const QString &path);

enum class Kind { Any, Video };

// GETs `url` (status 200 only; "HTTP {status}" otherwise) and saves it as fileNameFor(path); a video
// only when its bytes are one (videofile::kNotAVideo otherwise), with its type's suffix. The saved
// file's path. `owner` as OvRequestOptions::owner (nullptr: the fetch runs to its end).
QCoro::Task<OvResult<QString>> fetchAndSave(OrvaneServer server, QString url, QString path, Kind kind,
                                            std::chrono::milliseconds timeout, qint64 maxBytes, QObject *owner);

} // namespace mediasave

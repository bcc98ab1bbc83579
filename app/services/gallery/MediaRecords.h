#pragma once

#include "services/OvResult.h"
#include "services/json/OrderedJson.h"

#include <QList>
#include <QString>

#include <optional>

// The photos and videos as the appliance lists them, read defensively: a record without the texts that
// name it ("path" and "url") makes the whole reply unreadable, anything else missing or of another type
// takes its default.

// One photo of "/api/gallery".
struct GalleryImage {
    QString name; // "Image" when missing
    QString path; // its identity on the appliance: names it in requests and the shared file
    QString url; // the image (a path or address resolved against the appliance's)
    QString download; // the file to share; the url when missing
    bool favorite = false; // only the JSON true
    QString prompt;

    static OvResult<GalleryImage> fromJson(const ojson::Value &value);
};

// One video of "/api/reels".
struct Reel {
    QString name; // "Video" when missing
    QString path;
    QString url; // the video file
    QString thumbUrl; // its poster; empty: none
    bool favorite = false;

    static OvResult<Reel> fromJson(const ojson::Value &value);
};

// One page of "/api/gallery": its images, and the appliance's count of all of them when it sent one.
struct GalleryPage {
    QList<GalleryImage> images;
    std::optional<qint64> total; // a number cut to a whole one, never below 0; none when missing or null
};

namespace mediarecords {

// Most photos a screen keeps and most videos a list is read with: a page is 60, a person's library a
// few thousand; a hostile reply of a million small objects stops here.
inline constexpr qsizetype kMaxItems = 100'000;

// An object with "images" (missing or null: none) and "total" (missing or null: none; otherwise a number).
OvResult<GalleryPage> galleryPage(const ojson::Value &reply);
// A list (not an object) of video objects.
OvResult<QList<Reel>> reels(const ojson::Value &reply);

// The message shown for a failed first load: the sign-in text for a 401 or a sign-in page, else
// prefix + the failure's text ("Could not load the gallery. HTTP 500").
QString friendlyError(const OvError &error, const QString &prefix);

} // namespace mediarecords

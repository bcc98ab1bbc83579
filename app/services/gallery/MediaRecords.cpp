/*
 * Turns the appliance's JSON replies into gallery pages and video lists. galleryPage() and reels()
 * build each item through its fromJson(), which first checks through requireTexts() that "path"
 * and "url" are texts. They stop at the first unreadable item and return its error instead of a
 * partial list. Optional fields fall back through textOr() and metaFlag().
 */
#include "MediaRecords.h"

#include "services/NumberText.h"
#include "services/ReplyReader.h"

#include <limits>

namespace {

OvError unreadable(const QString &why)
{
    return OvError{OvError::Kind::Unreadable, why};
}

QString textOr(const ojson::Value &object, QStringView key, const QString &fallback)
{
    return object.text(key).value_or(fallback);
}

// "meta" → key is the JSON true.
bool metaFlag(const ojson::Value &object, QStringView key)
{
    const ojson::Value *meta = object.member(u"meta");
    // A missing "meta" object counts as no flag.
    return meta && meta->boolean(key) == true;
}

// The texts that name a record ("An image", "A video"): both required.
std::optional<OvError> requireTexts(const ojson::Value &value, const char *what)
{
    if (!value.isObject())
        return unreadable(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    for (QStringView key : {u"path", u"url"}) {
        if (!value.text(key))
            return unreadable(QStringLiteral("%1 has no \"%2\" text").arg(QLatin1String(what), key));
    }
    return std::nullopt;
}

} // namespace

OvResult<GalleryImage> GalleryImage::fromJson(const ojson::Value &value)
{
    if (std::optional<OvError> missing = requireTexts(value, "An image"))
        return *missing;
    GalleryImage image;
    image.name = textOr(value, u"name", QStringLiteral("Image"));
    image.path = *value.text(u"path");
    image.url = *value.text(u"url");
    image.download = textOr(value, u"download", image.url);
    image.favorite = metaFlag(value, u"favorite");
    const ojson::Value *meta = value.member(u"meta");
    // The prompt is read from "meta"; it is empty when "meta" or its "prompt" text is missing.
    image.prompt = meta ? meta->text(u"prompt").value_or(QString()) : QString();
    return image;
}

OvResult<Reel> Reel::fromJson(const ojson::Value &value)
{
    if (std::optional<OvError> missing = requireTexts(value, "A video"))
        return *missing;
    Reel reel;
    reel.name = textOr(value, u"name", QStringLiteral("Video"));
    reel.path = *value.text(u"path");
    reel.url = *value.text(u"url");
    reel.thumbUrl = textOr(value, u"thumb_url", QString());
    reel.favorite = metaFlag(value, u"favorite");
    return reel;
}

namespace mediarecords {

OvResult<GalleryPage> galleryPage(const ojson::Value &reply)
{
    if (!reply.isObject())
        return unreadable(QStringLiteral("The answer is not a JSON object"));
    GalleryPage page;
    // A "total" that is present and not null must be a number, or the whole page is unreadable;
    // clampToInteger then holds it between 0 and the int maximum.
    if (const ojson::Value *total = reply.member(u"total"); total && !total->isNull()) {
        const std::optional<double> number = total->toNumber();
        if (!number)
            return unreadable(QStringLiteral("\"total\" is not a number"));
        page.total = numbertext::clampToInteger(*number, 0, std::numeric_limits<int>::max());
    }
    const ojson::Value *images = reply.member(u"images");
    // Missing or null "images" gives an empty page that may still carry a total.
    if (!images || images->isNull())
        return page;
    const ojson::Array *items = images->toArray();
    if (!items)
        return unreadable(QStringLiteral("\"images\" is not a list"));
    for (const ojson::Value &item : *items) {
        // Items past kMaxItems are dropped without an error: a reply of 150,000 images yields the
        // first 100,000.
        if (page.images.size() == kMaxItems)
            break;
        OvResult<GalleryImage> image = GalleryImage::fromJson(item);
        // One bad item fails the whole page, and the items read so far are discarded.
        if (!image)
            return image.error();
        page.images.append(std::move(image).value());
    }
    return page;
}

OvResult<QList<Reel>> reels(const ojson::Value &reply)
{
    const ojson::Array *items = reply.toArray();
    if (!items)
        return unreadable(QStringLiteral("The answer is not a JSON list"));
    QList<Reel> list;
    for (const ojson::Value &item : *items) {
        // The same cap as for images: items past it are dropped silently.
        if (list.size() == kMaxItems)
            break;
        OvResult<Reel> reel = Reel::fromJson(item);
        if (!reel)
            return reel.error();
        list.append(std::move(reel).value());
    }
    return list;
}

QString friendlyError(const OvError &error, const QString &prefix)
{
    // A 401 is also recognised by the text alone, so any error whose text contains "401" shows the
    // sign-in text, whatever its kind.
    if (error.kind == OvError::Kind::NotSignedIn || error.text.contains(u"401"))
        return replyreader::kSignInText;
    return prefix + error.text;
}

} // namespace mediarecords

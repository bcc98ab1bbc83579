/*
 * Downloads one file from the appliance and saves it locally: fetchAndSave GETs the URL through
 * OvHttp, keeps only a 200 answer, names the file with fileNameFor, lets videofile::savedName vet
 * a video's bytes and pick its suffix, and returns the path filejobs::writeDownload wrote.
 */
#include "MediaSave.h"

#include "services/OvHttp.h"
#include "services/ReplyReader.h"
#include "services/gallery/VideoFile.h"
#include "services/web/files/FileJobs.h"
#include "services/web/files/FileNames.h"

namespace mediasave {

QString fileNameFor(const QString &path)
{
    // For "/media/beach.jpg", lastIndexOf gives 6 and mid(7) is "beach.jpg"; a path with no "/"
    // gives -1, so mid(0) keeps it whole.
    return filenames::safeFileName(path.mid(path.lastIndexOf(u'/') + 1));
}

QCoro::Task<OvResult<QString>> fetchAndSave(OrvaneServer server, QString url, QString path, Kind kind,
                                            std::chrono::milliseconds timeout, qint64 maxBytes, QObject *owner)
{
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = owner, .maxBytes = maxBytes};
    const OvReply reply = co_await OvHttp::get(std::move(server), std::move(url), noQuery, timeout, options);
    if (!reply)
        co_return reply.error();
    if (reply->status != 200)
        co_return OvError::status(reply->status);
    QString name = fileNameFor(path);
    if (kind == Kind::Video) {
        const std::optional<QString> videoName = videofile::savedName(name, reply->body);
        if (!videoName)
            co_return OvError{OvError::Kind::Unreadable, videofile::kNotAVideo};
        name = *videoName;
    }
    const filejobs::Result<QString> saved = co_await filejobs::writeDownload(name, reply->body);
    // A failed write is reported under the Network kind, carrying filejobs' message.
    if (!saved)
        co_return OvError{OvError::Kind::Network, saved.error};
    co_return *saved.value;
}

} // namespace mediasave

/*
 * Fetches an appliance's music library with a GET on kPath, turns each failed reply into an
 * OvError, and decodes a good body into tracks on a worker thread. The request URL carries the
 * access key through musicauth::authUri. Nothing is decoded until the status, timeout and size
 * checks pass.
 */
#include "LibraryFetch.h"

#include "DurationText.h"
#include "services/Http.h"
#include "services/json/OrderedJson.h"
#include "services/music/AuthUri.h"
#include "services/music/MusicRecords.h"

#include <QCoroFuture>
#include <QFuture>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace libraryfetch {

namespace {

OvError unreadable(const QString &why)
{
    return OvError{OvError::Kind::Unreadable, why};
}

// Off the UI thread: the library may be megabytes of lyrics.
OvResult<QList<TrackItem>> decodeNow(const OrvaneServer &server, const QByteArray &body)
{
    QString why;
    // On failure the parser leaves its reason in why, which goes into the error text.
    const std::optional<ojson::Value> json = ojson::parse(body, &why);
    if (!json)
        return unreadable(QStringLiteral("The music library is not JSON: %1").arg(why));
    return musicrecords::tracksFromLibrary(server, *json);
}

} // namespace

QCoro::Task<OvResult<QList<TrackItem>>> fetchGallery(OrvaneServer server)
{
    const QUrl url = musicauth::authUri(server, server.url().resolved(QUrl(QString::fromLatin1(kPath))));
    const QNetworkRequest request(url);
    const QByteArray method("GET");
    const QByteArray noBody;
    const http::Response response = co_await http::send(method, request, noBody, kTimeLimit, kLimitBytes);
    // The checks run in this order, so a timed-out reply is reported as TimedOut even if it is
    // also incomplete.
    if (response.timedOut)
        co_return OvError{OvError::Kind::TimedOut, QStringLiteral("No answer within %1").arg(durationText(kTimeLimit))};
    if (!response.completed)
        co_return OvError{OvError::Kind::Network, response.error};
    if (response.status != 200)
        co_return OvError{OvError::Kind::Status, QStringLiteral("HttpException: HTTP %1").arg(response.status)};
    // A body cut at kLimitBytes is rejected, never partly decoded. The message says 8 MiB, because
    // 8 * 1024 * 1024 / 1048576 = 8.
    if (response.truncated)
        co_return OvError{OvError::Kind::TooLarge,
                          QStringLiteral("The music library is larger than %1 MiB").arg(kLimitBytes / (1024 * 1024))};
    // QtConcurrent::run stores its own copies of server and body for the worker.
    QFuture<OvResult<QList<TrackItem>>> job = QtConcurrent::run(decodeNow, server, response.body);
    OvResult<QList<TrackItem>> tracks = co_await job;
    co_return tracks;
}

} // namespace libraryfetch

/*
 * Downloads one URL into a ".part" file beside the final path, resuming an earlier part when its
 * stored validator allows, and renames the part into place once it is complete. All file work
 * (readPartNow, openPartNow, writeNow, closeNow, installNow) runs on worker threads through
 * QtConcurrent, while run() waits on m_wake, which reply signals, the idle timer, abort() and the
 * destructor notify. Each wake checks, in this order, that the object still exists, that no abort
 * was asked, that the idle limit has not passed and that the reply is there; it then takes the
 * response head once and drains the available bytes block by block.
 */
#include "TrackDownload.h"

#include "DurationText.h"
#include "services/Clock.h"
#include "services/Http.h"
#include "services/ScopedConnection.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

namespace {
constexpr qsizetype kMaxValidatorBytes = 1024;

std::filesystem::path fsPath(const QString &path)
{
    // The path goes in as UTF-16, so non-ASCII file names reach std::filesystem without a local
    // 8-bit encoding.
    return std::filesystem::path(path.toStdU16String());
}

// What an earlier run left: the part's size (-1: none) and the meta beside it.
struct PartState {
    qint64 size = -1;
    QByteArray validator;
    qint64 total = 0;
};

// A validator goes back into a header: printable ASCII only, bounded.
bool usableValidator(const QByteArray &validator)
{
    if (validator.isEmpty() || validator.size() > kMaxValidatorBytes)
        return false;
    for (const char c : validator) {
        // char may be signed, so bytes from 0x80 up are negative and fail the first test; CR and
        // LF fail it too, so a stored value cannot split a request header.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

PartState readPartNow(const QString &part, const QString &meta)
{
    PartState state;
    std::error_code error;
    // The error_code overload reports a missing part instead of throwing; size then stays -1.
    const auto size = std::filesystem::file_size(fsPath(part), error);
    if (error)
        return state;
    state.size = qint64(size);
    QFile file(meta);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    // At most kMaxMetaBytes are read. Text that is not a JSON object yields an empty object, and
    // so no usable validator.
    const QJsonObject object = QJsonDocument::fromJson(file.read(TrackDownload::kMaxMetaBytes)).object();
    const QByteArray validator = object.value(QStringLiteral("validator")).toString().toLatin1();
    const double total = object.value(QStringLiteral("total")).toDouble(-1);
    // Validator and total are taken together or not at all; a missing total reads as -1 and is
    // refused.
    if (usableValidator(validator) && total >= 0 && total < 9e15) {
        state.validator = validator;
        state.total = qint64(total);
    }
    return state;
}

struct Opened {
    std::shared_ptr<std::ofstream> file;
    QString error;
};

// Opens the part for this answer: appended to for a range that continues it, otherwise emptied; the
// meta then names the answer's validator (or goes, when it has none: nothing to resume against).
Opened openPartNow(const QString &part, const QString &meta, bool append, const QByteArray &validator, qint64 total)
{
    Opened opened;
    // A fresh answer truncates any older part, while a continuing range appends after its bytes.
    const auto mode = std::ios::binary | std::ios::out | (append ? std::ios::app : std::ios::trunc);
    opened.file = std::make_shared<std::ofstream>(fsPath(part), mode);
    if (!opened.file->is_open()) {
        opened.file.reset();
        opened.error = QStringLiteral("cannot write %1").arg(part);
        return opened;
    }
    if (append)
        return opened;
    if (validator.isEmpty()) {
        QFile::remove(meta);
        return opened;
    }
    QFile file(meta);
    const QJsonObject object{{QStringLiteral("validator"), QString::fromLatin1(validator)},
                             {QStringLiteral("total"), double(total)}};
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0)
        QFile::remove(meta); // no resume then, but the download goes on
    return opened;
}

QString writeNow(const std::shared_ptr<std::ofstream> &file, const QByteArray &block)
{
    file->write(block.constData(), std::streamsize(block.size()));
    return file->good() ? QString() : QStringLiteral("cannot write the download (disk full?)");
}

QString closeNow(const std::shared_ptr<std::ofstream> &file)
{
    // Flushing first makes a failing buffered write show in good() before close; close sets
    // failbit if it fails itself.
    file->flush();
    const bool good = file->good();
    file->close();
    return good && !file->fail() ? QString() : QStringLiteral("cannot write the download (disk full?)");
}

// The finished part replaces whatever is at the final path (std::filesystem::rename replaces a file,
// where QFile::rename refuses to).
QString installNow(const QString &part, const QString &meta, const QString &finalPath)
{
    std::error_code error;
    std::filesystem::rename(fsPath(part), fsPath(finalPath), error);
    if (error)
        return QStringLiteral("cannot move the download into place: %1").arg(QString::fromStdString(error.message()));
    // The meta is removed only after the rename worked, so a failed install keeps both the part
    // and the meta for a resume.
    QFile::remove(meta);
    return {};
}

void forgetValidatorNow(const QString &meta)
{
    QFile::remove(meta);
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*": 0); nothing when it is not that.
struct ContentRange {
    qint64 first = -1;
    qint64 total = 0;
};
std::optional<ContentRange> contentRangeOf(const QByteArray &header)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    // A missing slash gives -1, which is below any dash position found, so it is refused here too.
    if (dash < 0 || slash < dash)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    ContentRange range;
    range.first = text.mid(6, dash - 6).toLongLong(&firstOk);
    const qint64 last = text.mid(dash + 1, slash - dash - 1).toLongLong(&lastOk);
    const QByteArray total = text.mid(slash + 1);
    bool totalOk = total == "*";
    if (!totalOk)
        range.total = total.toLongLong(&totalOk);
    // A last byte at or past a known total is refused, so "bytes 0-1000/1000" fails.
    if (!firstOk || !lastOk || !totalOk || range.first < 0 || last < range.first || range.total < 0
        || (range.total > 0 && last >= range.total))
        return std::nullopt;
    return range;
}

DownloadOutcome failure(QString error)
{
    return DownloadOutcome{false, std::move(error)};
}
} // namespace

TrackDownload::TrackDownload(QUrl url, QString finalPath, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_finalPath(std::move(finalPath))
{
}

TrackDownload::~TrackDownload()
{
    // A run still waiting wakes to find this object gone, and stops.
    m_wake.notify();
}

void TrackDownload::abort()
{
    if (!m_running)
        return;
    m_abortAsked = true;
    m_wake.notify();
}

QCoro::Task<DownloadOutcome> TrackDownload::run()
{
    if (m_running)
        co_return failure(QStringLiteral("this download is running already"));
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return failure(QStringLiteral("only http and https addresses are downloaded"));
    m_running = true;
    m_abortAsked = false;
    // After every co_await, self tells whether the object was destroyed meanwhile; the wakeup and
    // the paths are copied so the frame does not need the members after that.
    QPointer<TrackDownload> self(this);
    const later::Wakeup wake = m_wake;
    const QString part = partPath();
    const QString meta = metaPath();
    const QString finalPath = m_finalPath;

    QFuture<PartState> looking = QtConcurrent::run(readPartNow, part, meta);
    const PartState earlier = co_await looking;
    if (!self)
        co_return failure(QStringLiteral("cancelled"));
    // Resume only what can be checked against the file: a validator, and a part short of the total.
    const bool resuming =
        earlier.size > 0 && !earlier.validator.isEmpty() && (earlier.total == 0 || earlier.size < earlier.total);

    QNetworkRequest request(m_url);
    // Redirects are followed only within the same origin; a finished reply with a 3xx status is
    // then treated as an error below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The bytes as stored: no transfer encoding that would change their count.
    request.setRawHeader("Accept-Encoding", "identity");
    // Example: a 400-byte part whose meta holds validator V and total 1000 is resumed with "Range:
    // bytes=400-" and "If-Range: V".
    if (resuming) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(earlier.size) + '-');
        request.setRawHeader("If-Range", earlier.validator);
    }
    QPointer<QNetworkReply> reply = http::network().get(request);
    // Qt stops reading the socket while this much waits unread: with the writes in between, memory
    // stays flat however large the track.
    reply->setReadBufferSize(kReadBufferBytes);

    // Every reply signal restarts the timer, so kIdleLimit measures silence, not the length of the
    // whole download.
    std::unique_ptr<ClockTimer> idle(appclock::clock().newTimer());
    idle->setSingleShot(true);
    bool idleOut = false;
    // idleOut is captured by reference. idle owns the timer that is the connection's context, so
    // the timer and the lambda go away with this frame.
    const ScopedConnection onIdle(QObject::connect(idle.get(), &ClockTimer::timeout, idle.get(), [&idleOut, wake] {
        idleOut = true;
        later::Wakeup(wake).notify();
    }));
    ClockTimer *idleTimer = idle.get();
    const auto arrived = [wake, idleTimer] {
        idleTimer->start(kIdleLimit);
        later::Wakeup(wake).notify();
    };
    const ScopedConnection onData(QObject::connect(reply, &QNetworkReply::readyRead, idleTimer, arrived));
    const ScopedConnection onHead(QObject::connect(reply, &QNetworkReply::metaDataChanged, idleTimer, arrived));
    const ScopedConnection onEnd(QObject::connect(reply, &QNetworkReply::finished, idleTimer, arrived));
    idle->start(kIdleLimit);

    std::shared_ptr<std::ofstream> file;
    qint64 received = 0;
    qint64 total = 0;
    QString error;
    bool started = false; // the answer's head was taken and the part is open
    for (;;) {
        // One wake can stand for several signals, so every pass checks all the conditions again.
        co_await wake;
        if (!self) {
            error = QStringLiteral("cancelled");
            break;
        }
        if (m_abortAsked) {
            error = QStringLiteral("the download was stopped");
            break;
        }
        if (idleOut) {
            error = QStringLiteral("no data for %1").arg(durationText(kIdleLimit));
            break;
        }
        if (!reply) {
            error = QStringLiteral("the request vanished");
            break;
        }
        if (!started) {
            const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // With no status yet, keep waiting, unless the reply finished without one, as on a
            // connection failure.
            if (!statusValue.isValid()) {
                if (reply->isFinished()) {
                    error = reply->errorString();
                    break;
                }
                continue;
            }
            const int status = statusValue.toInt();
            if (status >= 300 && status < 400 && !reply->isFinished())
                continue; // a redirect being followed
            if (status != 200 && status != 206) {
                // A 416 on a resume means the asked start lies past the file as it is now.
                // Removing the meta makes the next readPartNow find no validator.
                if (status == 416 && resuming) {
                    // The part is no prefix of the file as it is now: the next run starts over.
                    QFuture<void> forgetting = QtConcurrent::run(forgetValidatorNow, meta);
                    co_await forgetting;
                }
                error = QStringLiteral("HttpException: HTTP %1").arg(status);
                break;
            }
            bool append = false;
            if (status == 206) {
                const auto range = contentRangeOf(reply->rawHeader("Content-Range"));
                // Example: a 400-byte part and "Content-Range: bytes 400-999/1000" lead to
                // appending, with received starting at 400 and total set to 1000; any other start
                // is refused.
                if (!resuming || !range || range->first != earlier.size) {
                    // Not the rest of our part: nothing to build on.
                    QFuture<void> forgetting = QtConcurrent::run(forgetValidatorNow, meta);
                    co_await forgetting;
                    error = QStringLiteral("the server sent another part of the file than asked for");
                    break;
                }
                append = true;
                received = earlier.size;
                total = range->total;
            } else {
                // A 200 is the whole file, even when a resume was asked (the validator no longer
                // matched, or ranges are ignored): append stays false and the part is emptied.
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // A negative length is clamped to 0, the value for no announced size.
                total = length.isValid() ? std::max<qint64>(length.toLongLong(), 0) : 0;
            }
            QByteArray validator = reply->rawHeader("ETag");
            // A weak ETag is not used for If-Range; Last-Modified is tried in its place.
            if (!usableValidator(validator) || validator.startsWith("W/"))
                validator = reply->rawHeader("Last-Modified");
            if (!usableValidator(validator))
                validator.clear();
            QFuture<Opened> opening = QtConcurrent::run(openPartNow, part, meta, append, validator, total);
            const Opened opened = co_await opening;
            if (!self) {
                error = QStringLiteral("cancelled");
                break;
            }
            if (!opened.file) {
                error = opened.error;
                break;
            }
            file = opened.file;
            started = true;
            emit progress(received, total);
        }
        // One block at a time: while it is written nothing is read, so Qt's buffer fills and the
        // socket waits.
        while (error.isEmpty() && reply && reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(kReadBufferBytes);
            // The coroutine waits for each write, so at most one is in flight and the blocks land
            // in order.
            QFuture<QString> writing = QtConcurrent::run(writeNow, file, block);
            error = co_await writing;
            if (!error.isEmpty())
                break;
            received += block.size();
            if (!self)
                error = QStringLiteral("cancelled");
            else if (m_abortAsked)
                error = QStringLiteral("the download was stopped");
            else
                emit progress(received, total);
        }
        // Otherwise, wait for the next wake: more data, the end of the reply, or a timer.
        if (!error.isEmpty() || !reply || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
    }
    if (error.isEmpty() && reply && reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    // This is checked only when a size was announced: total 1000 with 999 received fails, while
    // total 0 accepts any count.
    if (error.isEmpty() && total > 0 && received != total)
        error = QStringLiteral("the download ended after %1 of %2 bytes").arg(received).arg(total);
    if (reply) {
        reply->abort(); // nothing more to read, or nothing more wanted
        reply->deleteLater();
    }
    idle->stop();
    // The part is closed even after an error, keeping its written bytes for a later resume; a
    // close error counts only when nothing failed before.
    if (file) {
        QFuture<QString> closing = QtConcurrent::run(closeNow, file);
        const QString closed = co_await closing;
        if (error.isEmpty())
            error = closed;
    }
    if (error.isEmpty()) {
        QFuture<QString> installing = QtConcurrent::run(installNow, part, meta, finalPath);
        error = co_await installing;
    }
    // m_running is left alone when the object is gone, because it belongs to the destroyed object.
    if (self)
        m_running = false;
    if (!error.isEmpty())
        co_return failure(error);
    DownloadOutcome done;
    done.ok = true;
    co_return done;
}

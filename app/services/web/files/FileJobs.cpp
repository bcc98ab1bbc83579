/*
 * Runs file work on QtConcurrent worker threads and awaits it as QCoro tasks; each awaitable
 * function wraps a blocking helper of the same name ending in Now. Every Result carries either a
 * value or an error text for the user. Downloads go into folders of their own under the temporary
 * folder, named with kDownloadFolderPrefix. Only directories that match that prefix and are not
 * symlinks are removed, either on request or, at start-up, once they are older than
 * kDownloadFolderKeepMs.
 */
#include "FileJobs.h"

#include "services/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace filejobs {

namespace {

// Copies in pieces, so a large file never sits in memory whole.
constexpr qint64 kCopyBlockBytes = 1024 * 1024;

template <typename T> Result<T> failure(QString error)
{
    return Result<T>{std::nullopt, std::move(error)};
}

QString describe(const QFileDevice &file)
{
    // An empty error text becomes "unknown error", so a message never ends with a bare colon.
    return file.errorString().isEmpty() ? QStringLiteral("unknown error") : file.errorString();
}

Result<QString> writeDownloadNow(const QString &name, const QByteArray &bytes)
{
    const Result<QString> folder = makeDownloadFolder();
    if (!folder)
        return folder;
    const QString path = QDir(*folder.value).filePath(name);
    QFile part(path + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failure<QString>(QStringLiteral("Could not write %1: %2").arg(name, describe(part)));
    // A short write or a failed flush removes the partial file; the error text is taken before
    // close and remove.
    if (part.write(bytes) != bytes.size() || !part.flush()) {
        const QString error = describe(part);
        part.close();
        part.remove();
        return failure<QString>(QStringLiteral("Could not write %1: %2").arg(name, error));
    }
    part.close();
    // On a failed rename the .part is removed too, so the folder never holds a partial file.
    if (!QFile::rename(part.fileName(), path)) {
        QFile::remove(part.fileName());
        return failure<QString>(QStringLiteral("Could not write %1").arg(name));
    }
    return Result<QString>{path, {}};
}

Result<bool> copyFileNow(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return failure<bool>(QStringLiteral("Could not read %1: %2").arg(QFileInfo(from).fileName(), describe(source)));
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so an early
    // return leaves any file already at the target untouched.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return failure<bool>(QStringLiteral("Could not write %1: %2").arg(to, describe(target)));
    while (!source.atEnd()) {
        const QByteArray block = source.read(kCopyBlockBytes);
        // An empty block with no error is not a failure; the loop ends on atEnd().
        if (block.isEmpty() && source.error() != QFileDevice::NoError)
            return failure<bool>(
                QStringLiteral("Could not read %1: %2").arg(QFileInfo(from).fileName(), describe(source)));
        if (target.write(block) != block.size())
            return failure<bool>(QStringLiteral("Could not write %1: %2").arg(to, describe(target)));
    }
    if (!target.commit())
        return failure<bool>(QStringLiteral("Could not write %1: %2").arg(to, describe(target)));
    return Result<bool>{true, {}};
}

bool isDownloadFolder(const QFileInfo &info)
{
    // A symlink named like a download folder is left alone, so removal never reaches the contents
    // of its target.
    return info.isDir() && !info.isSymLink() && info.fileName().startsWith(QLatin1String(kDownloadFolderPrefix));
}

void removeDownloadFolderNow(const QString &folder)
{
    const QFileInfo info(folder);
    if (isDownloadFolder(info))
        QDir(info.absoluteFilePath()).removeRecursively();
}

Result<QByteArray> readChunkNow(const QString &path, qint64 offset, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure<QByteArray>(describe(file));
    // An offset of 0, or a negative one, skips the seek and reads from the start.
    if (offset > 0 && !file.seek(offset))
        return failure<QByteArray>(describe(file));
    // read() gives fewer bytes than maxBytes near the end and none past it; error() tells a
    // failure apart from an empty result.
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return failure<QByteArray>(describe(file));
    return Result<QByteArray>{std::move(bytes), {}};
}

Result<QByteArray> readWholeFileNow(const QString &path, qint64 maxBytes)
{
    // Past the bound even when the file grew after it was measured.
    Result<QByteArray> read = readChunkNow(path, 0, maxBytes + 1);
    // E.g. with maxBytes 4 MiB, up to 4 MiB + 1 bytes are read, and getting that extra byte means
    // the file is larger. The message rounds down to whole MiB, so a 1.5 MiB bound reads "1 MiB".
    if (read && read.value->size() > maxBytes)
        return failure<QByteArray>(QStringLiteral("the file is larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    return read;
}

} // namespace

Result<QString> makeDownloadFolder()
{
    // QTemporaryDir replaces the trailing XXXXXX with unique characters, so each download gets a
    // fresh folder.
    QTemporaryDir folder(
        QDir(QDir::tempPath()).filePath(QString::fromLatin1(kDownloadFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        return failure<QString>(QStringLiteral("Could not make a temporary folder: %1").arg(folder.errorString()));
    // The download stays where it was written; the user may still want it after a cancelled save.
    folder.setAutoRemove(false);
    return Result<QString>{folder.path(), {}};
}

QCoro::Task<> removeDownloadFolder(QString folder)
{
    // removeDownloadFolderNow checks the name again, so a path without the prefix is left as it
    // is.
    QFuture<void> job = QtConcurrent::run(removeDownloadFolderNow, folder);
    co_await job;
}

int removeOldDownloadFolders(const QString &tempDir, qint64 nowMs)
{
    int removed = 0;
    // The name filter only narrows the listing; isDownloadFolder() checks each entry again. Hidden
    // lists folders that carry the hidden attribute too.
    const QFileInfoList entries = QDir(tempDir).entryInfoList({QString::fromLatin1(kDownloadFolderPrefix) + u'*'},
                                                              QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // A folder last changed 23 hours before nowMs stays, and one changed 25 hours before goes;
        // one exactly a day old also stays.
        if (!isDownloadFolder(entry) || nowMs - entry.lastModified().toMSecsSinceEpoch() <= kDownloadFolderKeepMs)
            continue;
        // Only a removal that fully succeeds is counted.
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

void removeOldDownloadFoldersLater()
{
    // Not waited for: a temporary folder full of old downloads never holds up the first screen.
    (void)QtConcurrent::run(removeOldDownloadFolders, QDir::tempPath(), appclock::clock().epochMs());
}

QCoro::Task<Result<QString>> writeDownload(QString name, QByteArray bytes)
{
    QFuture<Result<QString>> job = QtConcurrent::run(writeDownloadNow, name, bytes);
    bytes = QByteArray(); // the job holds its own reference
    Result<QString> result = co_await job;
    co_return result;
}

QCoro::Task<Result<bool>> copyFile(QString from, QString to)
{
    QFuture<Result<bool>> job = QtConcurrent::run(copyFileNow, from, to);
    Result<bool> result = co_await job;
    co_return result;
}

QCoro::Task<Result<QByteArray>> readWholeFile(QString path, qint64 maxBytes)
{
    QFuture<Result<QByteArray>> job = QtConcurrent::run(readWholeFileNow, path, maxBytes);
    Result<QByteArray> result = co_await job;
    co_return result;
}

QCoro::Task<Result<QByteArray>> readChunk(QString path, qint64 offset, qint64 maxBytes)
{
    QFuture<Result<QByteArray>> job = QtConcurrent::run(readChunkNow, path, offset, maxBytes);
    Result<QByteArray> result = co_await job;
    co_return result;
}

Result<qint64> fileSize(const QString &path)
{
    // Runs on the calling thread, since only metadata is read; a missing path and a directory get
    // different error texts.
    const QFileInfo info(path);
    if (!info.exists())
        return failure<qint64>(QStringLiteral("%1 does not exist").arg(info.fileName()));
    if (!info.isFile())
        return failure<qint64>(QStringLiteral("%1 is not a file").arg(info.fileName()));
    return Result<qint64>{info.size(), {}};
}

} // namespace filejobs

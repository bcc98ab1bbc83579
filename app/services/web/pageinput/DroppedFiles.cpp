/*
 * Reads dropped files into base64 under a per-file cap and a whole-drop cap. readDroppedFiles runs
 * readDroppedFile on a worker thread once per path, in order, passing what remains of the drop's
 * budget. It keeps only fully read files, named safely and typed by dropMime.
 */
#include "DroppedFiles.h"

#include "DropMime.h"
#include "services/web/files/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

namespace pageinput {

namespace {
constexpr qint64 kChunkBytes = 1024 * 1024;
} // namespace

FileRead readDroppedFile(const QString &path, qint64 fileLimit, qint64 budget)
{
    const QFileInfo info(path);
    // A regular file only: a folder has no bytes, and a pipe or a device may never end.
    if (!info.isFile())
        return {};
    // The listed size rejects an oversized file before it is opened; the read below catches a file
    // that changed since.
    const qint64 listed = info.size();
    if (listed > fileLimit)
        return {ReadStatus::TooLarge};
    if (listed > budget)
        return {ReadStatus::OverBudget};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};

    // One byte past the limit tells a file that grew while it was read.
    const qint64 limit = std::min(fileLimit, budget) + 1;
    QByteArray bytes;
    bytes.reserve(std::min(listed, limit));
    // Each pass grows the array by up to 1 MiB, reads into the new tail, and shrinks it to what
    // arrived; a read of 0 bytes is the end.
    while (bytes.size() < limit) {
        const qint64 want = std::min(kChunkBytes, limit - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + want);
        const qint64 got = file.read(bytes.data() + had, want);
        if (got < 0)
            return {};
        bytes.resize(had + got);
        if (got == 0)
            break;
    }
    // TooLarge is checked first, so a file over both limits is skipped rather than ending the
    // drop. With fileLimit 25 MiB and budget 10 MiB, reading stops at 10 MiB + 1 and gives
    // OverBudget.
    if (bytes.size() > fileLimit)
        return {ReadStatus::TooLarge};
    if (bytes.size() > budget)
        return {ReadStatus::OverBudget};
    const qint64 size = bytes.size();
    QByteArray base64 = bytes.toBase64();
    return {ReadStatus::Read, size, std::move(base64)};
}

QCoro::Task<QList<DroppedFile>> readDroppedFiles(QStringList paths, DropLimits limits, QPointer<QObject> owner)
{
    QList<DroppedFile> files;
    qint64 taken = 0;
    for (const QString &path : std::as_const(paths)) {
        if (files.size() >= limits.files)
            break;
        QFuture<FileRead> job = QtConcurrent::run(readDroppedFile, path, limits.fileBytes, limits.dropBytes - taken);
        FileRead read = co_await job;
        // The owner can vanish during any await; once it has, nothing is returned.
        if (!owner)
            co_return {};
        if (read.status == ReadStatus::OverBudget)
            break;
        if (read.status != ReadStatus::Read)
            continue;
        taken += read.size;
        const QString name = filenames::safeLocalFileName(path);
        files.append(DroppedFile{name, dropMime(name), read.size, std::move(read.base64)});
    }
    co_return files;
}

} // namespace pageinput

#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

// Files dragged from the desktop and dropped on the hosted page: read off the GUI thread, each
// one bounded, the whole drop bounded, and handed to the page in base64.
namespace pageinput {

struct DropLimits {
    // A larger file is left out; one of exactly this size is taken (25 MiB).
    qint64 fileBytes = 26'214'400;
    // What one drop hands over in all, before base64. The page gets everything in one script, which
    // the engine copies several times over (UTF-16, its own message): this keeps that below a few
    // hundred megabytes. Room for two files at the file limit.
    qint64 dropBytes = 64 * 1024 * 1024;
    // How many files one drop hands over.
    int files = 100;
};

struct DroppedFile {
    QString name; // the file's own name, made safe
    QString type; // dropMime(name)
    qint64 size = 0;
    QByteArray base64;
};

enum class ReadStatus {
    Read,
    // Not a regular file (a folder, a device, a pipe, nothing at all), or reading failed.
    Unreadable,
    // Over the file limit, when listed or while it was read.
    TooLarge,
    // More than what the drop may still take.
    OverBudget,
};

struct FileRead {
    ReadStatus status = ReadStatus::Unreadable;
    qint64 size = 0;
    QByteArray base64;
};

// Reads one file, blocking: for a worker thread. Reads at most min(fileLimit, budget) + 1 bytes, so
// a file that grows while it is read costs no more than that.
FileRead readDroppedFile(const QString &path, qint64 fileLimit, qint64 budget);

// Reads the files in the order given, one after another on a worker thread. Unreadable and too
// large files are skipped; the first file the drop has no more room for ends the drop, and it and
// every file after it are left out; so does reaching the file count. Stops with nothing once owner
// is gone.
QCoro::Task<QList<DroppedFile>> readDroppedFiles(QStringList paths, DropLimits limits, QPointer<QObject> owner);

} // namespace pageinput

#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// File work that may take a while on a large file, done on a worker thread so the window never waits.
// Each step answers a value or the reason it failed, as text for the user.
namespace filejobs {

template <typename T> struct Result {
    std::optional<T> value;
    QString error; // when there is no value

    explicit operator bool() const { return value.has_value(); }
};

// Prefix of the folder each download is written to, in the system's temporary folder.
inline constexpr char kDownloadFolderPrefix[] = "orvane_dl_";

// Writes bytes as "name" in a new folder of its own under the temporary folder and answers the file's
// path. The bytes go to "name.part" first and take their name only once they are all on disk, so a
// file under the final name is always whole. name must be a safe file name.
QCoro::Task<Result<QString>> writeDownload(QString name, QByteArray bytes);

// A new folder of its own for a download under the temporary folder; its path.
Result<QString> makeDownloadFolder();

// How long a download folder is kept: a cancelled save stays in the temporary folder for the user
// until the next start a day later.
inline constexpr qint64 kDownloadFolderKeepMs = 24LL * 60 * 60 * 1000;

// Removes a download folder and what it holds, on a worker thread; folders of any other name are left.
QCoro::Task<> removeDownloadFolder(QString folder);

// Removes the download folders in tempDir last changed more than kDownloadFolderKeepMs before nowMs;
// the number removed. Blocks: runs on a worker thread at start-up (removeOldDownloadFoldersLater).
int removeOldDownloadFolders(const QString &tempDir, qint64 nowMs);
// The same for the system's temporary folder at the program clock's time, started on a worker thread.
void removeOldDownloadFoldersLater();

// Copies a file to where the user chose, replacing what is there only once the copy is complete.
QCoro::Task<Result<bool>> copyFile(QString from, QString to);

// The whole file, if it holds at most maxBytes.
QCoro::Task<Result<QByteArray>> readWholeFile(QString path, qint64 maxBytes);

// Up to maxBytes from offset on; fewer (none) at the end of the file.
QCoro::Task<Result<QByteArray>> readChunk(QString path, qint64 offset, qint64 maxBytes);

// The size of a file, or why it cannot be read.
Result<qint64> fileSize(const QString &path);

} // namespace filejobs

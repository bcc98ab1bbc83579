/*
 * Holds the offline folder path and the ordered list of offline tracks, loaded by prepare() and
 * written back by save(). prepare() reads the stored index text on the calling thread, then runs
 * prepareNow on a worker to create the folder, decode the text and keep only tracks whose cached
 * file exists, and applies the result after resuming. Until a prepare succeeds m_directory is
 * empty, so ready() is false and fileFor returns nothing. put, remove and clear change only memory
 * until save() is called.
 */
#include "OfflineStore.h"

#include "services/PrefsService.h"
#include "services/music/OfflineIndex.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

struct Prepared {
    QString directory; // empty: the directory could not be made
    QList<TrackItem> entries;
};

Prepared prepareNow(const QString &dataDir, const std::optional<QString> &indexText)
{
    // No data folder counts as a failure: the returned directory is empty.
    if (dataDir.isEmpty())
        return {};
    const QString directory = QDir(dataDir).filePath(QString::fromLatin1(OfflineStore::kFolderName));
    if (!QDir().mkpath(directory))
        return {};
    Prepared prepared{directory, {}};
    if (!indexText || indexText->isEmpty())
        return prepared;
    const QDir folder(directory);
    for (TrackItem &track : offlineindex::decodeGallery(*indexText)) {
        if (QFile::exists(folder.filePath(offlineindex::cacheFileName(track.id))))
            prepared.entries.append(std::move(track));
    }
    return prepared;
}

} // namespace

OfflineStore::OfflineStore(QString dataDir)
    : m_dataDir(std::move(dataDir))
{
}

QCoro::Task<bool> OfflineStore::prepare()
{
    // The store is read here, on the UI thread; the folder and the files are looked at off it.
    const std::optional<QString> indexText = PrefsService::loadDownloadsJson();
    QFuture<Prepared> job = QtConcurrent::run(prepareNow, m_dataDir, indexText);
    Prepared prepared = co_await job;
    if (prepared.directory.isEmpty())
        co_return ready();
    m_directory = prepared.directory;
    // An absent or empty text leaves the index as it was.
    if (indexText && !indexText->isEmpty())
        m_entries = std::move(prepared.entries);
    co_return true;
}

QString OfflineStore::fileFor(const QString &id) const
{
    if (!ready())
        return {};
    return QDir(m_directory).filePath(offlineindex::cacheFileName(id));
}

bool OfflineStore::isCached(const QString &id) const
{
    return ready() && QFile::exists(fileFor(id));
}

bool OfflineStore::contains(const QString &id) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&id](const TrackItem &track) { return track.id == id; });
}

void OfflineStore::put(TrackItem track)
{
    // The index keeps no duration, so clearing it here makes the entry match what a reload would
    // give.
    track.duration.reset();
    for (TrackItem &entry : m_entries) {
        if (entry.id == track.id) {
            entry = std::move(track);
            return;
        }
    }
    m_entries.append(std::move(track));
}

void OfflineStore::remove(const QString &id)
{
    // Removes every entry with this id, not only the first.
    m_entries.removeIf([&id](const TrackItem &track) { return track.id == id; });
}

void OfflineStore::save() const
{
    PrefsService::saveDownloadsJson(offlineindex::encodeGallery(m_entries));
}

#pragma once

#include "models/TrackItem.h"

#include <QList>
#include <QString>

#include <QCoroTask>

// The offline directory and the index of the tracks kept there, in the order they were added. The
// index lives in the preferences store; only entries whose file exists are taken over at start.
class OfflineStore {
public:
    static constexpr char kFolderName[] = "music_cache";

    // The offline directory goes to "{dataDir}/music_cache".
    explicit OfflineStore(QString dataDir);

    // Creates the directory (with its parents) and loads the index, off the UI thread. A failure is
    // silent: the store stays unprepared and a later prepare() tries again.
    QCoro::Task<bool> prepare();
    bool ready() const { return !m_directory.isEmpty(); }
    QString directory() const { return m_directory; }

    // "{directory}/{cacheFileName(id)}"; empty while unprepared.
    QString fileFor(const QString &id) const;
    // The offline file exists (a quick check on the UI thread, as when a set is rebuilt).
    bool isCached(const QString &id) const;

    const QList<TrackItem> &entries() const { return m_entries; }
    bool contains(const QString &id) const;
    // Replaces the entry with this id in its place, or adds it at the end.
    void put(TrackItem track);
    void remove(const QString &id);
    void clear() { m_entries.clear(); }

    // Writes the index to the preferences store.
    void save() const;

private:
    QString m_dataDir;
    QString m_directory;
    QList<TrackItem> m_entries;
};

/*
 * Builds one queue from the appliance's library and the offline store, hands it to the platform
 * player as a playlist, and mirrors the player's events into MusicState. Library loads and offline
 * changes both end in publishMerged, which merges, sorts newest first, publishes the queue and
 * then calls setAudioSource. The player's changed signal comes back through onPlayerChanged and
 * broadcastState. setServer and loadGallery wait on cacheReady before they touch the queue.
 * Coroutines such as loadGallery and the download methods hold a QPointer to the handler and stop
 * after an await once it is gone; fetch and latency results are dropped when m_server's id changed
 * meanwhile.
 */
#include "MusicPlayerHandler.h"

#include "services/Clock.h"
#include "services/PrefsService.h"
#include "services/music/AuthUri.h"
#include "services/music/LibraryFetch.h"
#include "services/music/OfflineIndex.h"
#include "services/music/TrackDownload.h"
#include "services/web/LatencyProbe.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

namespace {

// Maps each platform processing state one to one onto the published enum. The final return covers
// a value outside the listed cases.
PlaybackState::Processing processingOf(platform::ProcessingState state)
{
    switch (state) {
    case platform::ProcessingState::Idle: return PlaybackState::Processing::Idle;
    case platform::ProcessingState::Loading: return PlaybackState::Processing::Loading;
    case platform::ProcessingState::Buffering: return PlaybackState::Processing::Buffering;
    case platform::ProcessingState::Ready: return PlaybackState::Processing::Ready;
    case platform::ProcessingState::Completed: return PlaybackState::Processing::Completed;
    }
    return PlaybackState::Processing::Idle;
}

// Runs on a worker thread through deleteFiles, so it reads only the paths it is given and no
// handler state.
void removeFilesNow(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path); // one already gone is no error
}

// Linear search by id that returns the first match, or -1 when the id is absent.
int indexOfId(const QList<TrackItem> &tracks, const QString &id)
{
    for (int i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

// The player's signals are connected before initCache starts. initCache is not awaited; cacheReady
// waits on the result it publishes.
MusicPlayerHandler::MusicPlayerHandler(std::unique_ptr<platform::AudioPlayer> player, QString dataDir, QObject *parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_offline(dataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                  : std::move(dataDir))
{
    connect(m_player.get(), &platform::AudioPlayer::changed, this, &MusicPlayerHandler::onPlayerChanged);
    connect(m_player.get(), &platform::AudioPlayer::failed, this,
            [this](const QString &error) { m_state.setError(error); });
    initCache();
}

MusicPlayerHandler::~MusicPlayerHandler()
{
    // The player's signals end here, before the state they write goes.
    m_player->disconnect(this);
}

// ---- The offline folder ----

QCoro::Task<> MusicPlayerHandler::initCache()
{
    // Each call puts a fresh pending result into m_cacheReady, so a re-prepare started by
    // downloadTrack makes later cacheReady callers wait for it. Callers already waiting keep the
    // copy they took.
    later::Result<bool> done;
    m_cacheReady = done;
    QPointer self(this);
    const bool ready = co_await m_offline.prepare();
    // If the handler was destroyed during prepare, the coroutine returns before touching members,
    // and done is never set.
    if (!self)
        co_return;
    // cachedIds is refreshed before waiters resume, so they see the offline set that matches the
    // prepared folder.
    refreshCachedSet();
    done.set(ready);
}

QCoro::Task<bool> MusicPlayerHandler::cacheReady()
{
    // Copied so that a later initCache replacing m_cacheReady does not change what this call waits
    // for.
    const later::Result<bool> pending = m_cacheReady;
    const bool ready = co_await pending;
    co_return ready;
}

bool MusicPlayerHandler::isCached(const QString &id) const
{
    return m_offline.isCached(id);
}

QString MusicPlayerHandler::cacheFile(const QString &id) const
{
    return m_offline.fileFor(id);
}

void MusicPlayerHandler::refreshCachedSet()
{
    // Until the folder is ready, the published set is left as it is rather than emptied.
    if (!m_offline.ready())
        return;
    QSet<QString> ids;
    // Only queued tracks count. An offline file of a track outside the queue stays out of
    // cachedIds.
    for (const TrackItem &track : m_state.queue()) {
        if (m_offline.isCached(track.id))
            ids.insert(track.id);
    }
    m_state.setCachedIds(std::move(ids));
}

void MusicPlayerHandler::saveDownloadsMeta()
{
    m_offline.save();
}

// ---- The library ----

QCoro::Task<> MusicPlayerHandler::setServer(OrvaneServer server)
{
    // The server is recorded as known even when the call later returns early.
    PrefsService::addKnownServer(server);
    QPointer self(this);
    co_await cacheReady();
    if (!self)
        co_return;
    // Choosing the current appliance again with a non-empty queue only restarts the latency pings.
    // Nothing is reloaded, so playback continues.
    if (m_server && m_server->id() == server.id() && !m_state.queue().isEmpty()) {
        startLatency();
        co_return;
    }
    m_server = server;
    // The old library is dropped and the merge republished, so the queue holds only offline tracks
    // until the new library arrives.
    m_gallery.clear();
    co_await publishMerged();
    if (!self)
        co_return;
    startLatency();
    co_await loadGallery();
}

void MusicPlayerHandler::ensureServer()
{
    if (m_server)
        return;
    // Falls back to the server stored in preferences. With none stored the handler stays without
    // an appliance, and no pings start.
    m_server = PrefsService::loadLastServer();
    if (m_server)
        startLatency();
}

QCoro::Task<> MusicPlayerHandler::loadGallery()
{
    QPointer self(this);
    co_await cacheReady();
    if (!self)
        co_return;
    // An empty queue is first filled from offline tracks, so something is playable while the
    // network load runs.
    if (m_state.queue().isEmpty()) {
        co_await publishMerged();
        if (!self)
            co_return;
    }
    ensureServer();
    m_state.setError(std::nullopt);
    // With no appliance known, only offline tracks can be shown. They are merged again only if the
    // queue is still empty.
    if (!m_server) {
        if (m_state.queue().isEmpty())
            co_await publishMerged();
        co_return;
    }
    // Copied because m_server can change while the fetch is suspended; the id check after the
    // await compares against this copy.
    const OrvaneServer server = *m_server;
    OvResult<QList<TrackItem>> fetched = co_await libraryfetch::fetchGallery(server);
    if (!self)
        co_return;
    // Another appliance was chosen meanwhile: its own load decides the queue.
    if (!m_server || m_server->id() != server.id())
        co_return;
    // A failed fetch keeps a non-empty queue as it was. Only an empty queue is rebuilt from
    // offline tracks. The error text is then published.
    if (!fetched) {
        if (m_state.queue().isEmpty())
            co_await publishMerged();
        if (self)
            m_state.setError(fetched.error().text);
        co_return;
    }
    m_gallery = std::move(fetched).value();
    // Offline tracks take the appliance's latest title, cover and texts.
    bool replaced = false;
    // Example: the library has A and B, and only B is offline. B's stored entry is overwritten
    // with the fetched copy, and the metadata is saved once.
    for (const TrackItem &track : std::as_const(m_gallery)) {
        if (m_offline.contains(track.id)) {
            m_offline.put(track);
            replaced = true;
        }
    }
    if (replaced)
        saveDownloadsMeta();
    co_await publishMerged();
    if (self)
        m_state.setError(std::nullopt);
}

QCoro::Task<> MusicPlayerHandler::publishMerged()
{
    QList<TrackItem> merged;
    QSet<QString> seen;
    // The appliance's copy of a track wins over the offline one.
    const QList<TrackItem> *sources[] = {&m_gallery, &m_offline.entries()};
    for (const QList<TrackItem> *source : sources) {
        for (const TrackItem &track : *source) {
            if (!seen.contains(track.id)) {
                seen.insert(track.id);
                merged.append(track);
            }
        }
    }
    // stable_sort keeps tracks with equal modified() values in merge order, so gallery tracks stay
    // ahead of offline ones among ties.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TrackItem &a, const TrackItem &b) { return a.modified() > b.modified(); });
    // The queue is published before the playlist is set, and both come from this one list, so
    // queue index and player index match. refreshCachedSet then works on the new queue.
    m_state.setQueue(merged);
    refreshCachedSet();
    co_await setAudioSource(std::move(merged));
}

// ---- The player's playlist ----

QUrl MusicPlayerHandler::sourceUriFor(const TrackItem &track) const
{
    // The offline file comes first, so a downloaded track plays without the network. Otherwise the
    // id is the stream URL, with the appliance's auth added.
    if (isCached(track.id))
        return QUrl::fromLocalFile(cacheFile(track.id));
    return authUri(QUrl(track.id));
}

QUrl MusicPlayerHandler::authUri(const QUrl &url) const
{
    // Without an appliance the URL is returned unchanged.
    if (!m_server)
        return url;
    return musicauth::authUri(*m_server, url);
}

QCoro::Task<> MusicPlayerHandler::setAudioSource(QList<TrackItem> tracks)
{
    // An empty list leaves both the player's playlist and m_playlist as they were.
    if (tracks.isEmpty())
        co_return;
    QList<QUrl> sources;
    sources.reserve(tracks.size());
    for (const TrackItem &track : std::as_const(tracks))
        sources.append(sourceUriFor(track));

    int startIndex = 0;
    std::chrono::milliseconds startPosition{0};
    // The current track is found by id, so playback stays on it and keeps its position even when
    // its index moved. Example: the current track was at 0; a newer track arrives; the playlist
    // starts at 1 at the old position. If the id is not found, playback starts at index 0 from 0
    // ms.
    if (const std::optional<TrackItem> &current = m_state.currentTrack()) {
        const int found = indexOfId(tracks, current->id);
        if (found >= 0) {
            startIndex = found;
            startPosition = m_player->position();
        }
    }
    m_playlist = std::move(tracks);
    // Sources change when a track switches between its offline file and its stream, so a finished
    // download or deletion does reload the player.
    if (sources == m_sources && m_player->currentIndex() == startIndex) {
        // The same streams in the same places: the player keeps what it has loaded and where it is.
        onPlayerChanged();
        co_return;
    }
    m_sources = sources;
    // Read before setPlaylist, so a player that was playing is told to play again on the new list.
    const bool wasPlaying = m_player->playing();
    m_player->setPlaylist(std::move(sources), startIndex, startPosition);
    if (wasPlaying)
        m_player->play();
    // Republishes the current track and playback now rather than waiting for the player's next
    // changed signal.
    onPlayerChanged();
}

void MusicPlayerHandler::onPlayerChanged()
{
    const std::optional<int> index = m_player->currentIndex();
    const std::optional<std::chrono::milliseconds> duration = m_player->duration();
    // An index outside m_playlist leaves the published track as it was; only duration and position
    // are updated.
    if (index && *index >= 0 && *index < m_playlist.size()) {
        TrackItem track = m_playlist[*index];
        const std::optional<TrackItem> &current = m_state.currentTrack();
        // Uses the player's duration when known. Otherwise it keeps the duration already published
        // for the same track, so the seek bar keeps its length while a source loads.
        if (duration)
            track.duration = duration;
        else if (current && current->id == track.id)
            track.duration = current->duration;
        m_state.setCurrentTrack(std::move(track));
    }
    m_state.setDuration(duration);
    m_state.setPosition(m_player->position());
    broadcastState();

    const platform::ProcessingState processing = m_player->processingState();
    // Acts only on the step into Completed. m_lastProcessing is updated before pause and seek, so
    // a changed signal they emit re-enters here without triggering another reset.
    const bool completedNow =
        processing == platform::ProcessingState::Completed && m_lastProcessing != platform::ProcessingState::Completed;
    m_lastProcessing = processing;
    if (completedNow) {
        // The end of the last track: wait at the start of the first.
        m_player->pause();
        m_player->seek(std::chrono::milliseconds(0), 0);
    }
}

void MusicPlayerHandler::broadcastState()
{
    PlaybackState playback;
    playback.playing = m_player->playing();
    // The middle control toggles: Pause while playing, Play otherwise.
    playback.controls = {PlaybackState::Control::Previous,
                         playback.playing ? PlaybackState::Control::Pause : PlaybackState::Control::Play,
                         PlaybackState::Control::Next};
    playback.processing = processingOf(m_player->processingState());
    playback.position = m_player->position();
    playback.bufferedPosition = m_player->bufferedPosition();
    playback.speed = m_player->speed();
    playback.queueIndex = m_player->currentIndex();
    playback.shuffleAll = m_shuffleAll;
    // setPlayback compares the whole struct, so playbackChanged fires only when some field
    // differs.
    m_state.setPlayback(std::move(playback));
}

// ---- Transport ----

QCoro::Task<> MusicPlayerHandler::play()
{
    m_player->play();
    co_return;
}

QCoro::Task<> MusicPlayerHandler::pause()
{
    m_player->pause();
    co_return;
}

QCoro::Task<> MusicPlayerHandler::skipToNext()
{
    m_player->next();
    co_return;
}

QCoro::Task<> MusicPlayerHandler::skipToPrevious()
{
    m_player->previous();
    co_return;
}

QCoro::Task<> MusicPlayerHandler::seek(std::chrono::milliseconds position)
{
    m_player->seek(position);
    co_return;
}

QCoro::Task<> MusicPlayerHandler::skipToQueueItem(int index)
{
    // Out-of-range indices are ignored. The index is checked against the published queue, which
    // publishMerged sets from the same list as the playlist.
    if (index < 0 || index >= m_state.queue().size())
        co_return;
    m_player->seek(std::chrono::milliseconds(0), index);
    m_player->play();
}

QCoro::Task<> MusicPlayerHandler::setShuffleMode(bool all)
{
    m_player->setShuffle(all);
    // Kept here because broadcastState publishes shuffleAll from this field, not from the player.
    m_shuffleAll = all;
    broadcastState();
    co_return;
}

QCoro::Task<> MusicPlayerHandler::maybeAutoplay()
{
    if (!PrefsService::consumeAutoplayMusic())
        co_return;
    QPointer self(this);
    // With a queue already loaded, the first and newest item plays at once. Otherwise the library
    // is loaded first, and nothing plays if the queue is still empty after the load.
    if (m_state.queue().isEmpty()) {
        co_await loadGallery();
        if (!self)
            co_return;
    }
    if (!m_state.queue().isEmpty())
        co_await skipToQueueItem(0);
}

// ---- Latency ----

void MusicPlayerHandler::startLatency()
{
    // The timer is made once, as a child of the handler, and reused on later calls.
    if (!m_latencyTimer) {
        m_latencyTimer = appclock::clock().newTimer(this);
        connect(m_latencyTimer, &ClockTimer::timeout, this, [this] { pingLatency(); });
    }
    // Stops any running period, measures at once, then repeats every kLatencyPeriod (3000 ms).
    m_latencyTimer->stop();
    pingLatency();
    m_latencyTimer->start(kLatencyPeriod);
}

QCoro::Task<> MusicPlayerHandler::pingLatency()
{
    // Without an appliance nothing is measured, and the published latency stays as it was.
    if (!m_server)
        co_return;
    const OrvaneServer server = *m_server;
    QPointer self(this);
    const std::optional<int> latency = co_await latency::measureConnect(server.host(), server.port());
    // A measurement of an appliance left meanwhile tells nothing.
    if (self && m_server && m_server->id() == server.id())
        m_state.setLatencyMs(latency);
}

// ---- Offline downloads ----

QCoro::Task<> MusicPlayerHandler::downloadTrack(TrackItem track)
{
    QPointer self(this);
    // If an earlier prepare failed, the folder is prepared again before downloading.
    if (!m_offline.ready()) {
        co_await initCache();
        if (!self || !m_offline.ready())
            co_return;
    }
    const QString id = track.id;
    // A track already cached, or already in the progress table (a running download), is not
    // downloaded again.
    if (isCached(id) || m_state.downloadProgress().contains(id))
        co_return;
    if (!musicauth::isNetworkUrl(QUrl(id))) {
        m_state.setError(QStringLiteral("Download failed: not an http or https address"));
        co_return;
    }
    // A 0.0 entry is published before the transfer starts. It marks the id as running, so
    // deleteDownload and clearDownloads leave its partial file alone.
    QHash<QString, double> progress = m_state.downloadProgress();
    progress.insert(id, 0.0);
    m_state.setDownloadProgress(std::move(progress));

    // The download lives in this coroutine's frame, so its progress connection ends with the
    // coroutine.
    TrackDownload download(authUri(QUrl(id)), cacheFile(id));
    // Updates are ignored while the size is unknown (total < 1) or once the entry is gone.
    // Example: 300 of 1200 bytes publishes 0.25, and the value is clamped to [0, 1].
    connect(&download, &TrackDownload::progress, this, [this, id](qint64 received, qint64 total) {
        if (total < 1 || !m_state.downloadProgress().contains(id))
            return;
        QHash<QString, double> table = m_state.downloadProgress();
        table.insert(id, std::clamp(double(received) / double(total), 0.0, 1.0));
        m_state.setDownloadProgress(std::move(table));
    });
    const DownloadOutcome outcome = co_await download.run();
    if (!self)
        co_return;
    if (outcome.ok) {
        // The track is stored with the metadata passed in, and its id is added to cachedIds even
        // if it is not queued. The playlist is not switched here.
        m_offline.put(track);
        saveDownloadsMeta();
        QSet<QString> ids = m_state.cachedIds();
        ids.insert(id);
        m_state.setCachedIds(std::move(ids));
    } else {
        m_state.setError(QStringLiteral("Download failed: %1").arg(outcome.error));
    }
    // The progress entry is removed after success or failure alike.
    removeProgress(id);
}

void MusicPlayerHandler::removeProgress(const QString &id)
{
    QHash<QString, double> progress = m_state.downloadProgress();
    progress.remove(id);
    m_state.setDownloadProgress(std::move(progress));
}

QCoro::Task<> MusicPlayerHandler::downloadAll()
{
    QPointer self(this);
    // A snapshot of the queue, so queue changes during the downloads don't change which tracks are
    // tried. Downloads run one at a time.
    const QList<TrackItem> tracks = m_state.queue();
    for (const TrackItem &track : tracks) {
        if (isCached(track.id))
            continue;
        co_await downloadTrack(track);
        if (!self)
            co_return;
    }
    // Now from the offline files, unless that would interrupt what plays.
    if (!m_player->playing())
        co_await setAudioSource(m_state.queue());
}

QCoro::Task<> MusicPlayerHandler::deleteFiles(QStringList paths)
{
    // The files are removed on a worker thread; the coroutine resumes when that job finishes.
    QFuture<void> job = QtConcurrent::run(removeFilesNow, paths);
    co_await job;
}

QCoro::Task<> MusicPlayerHandler::deleteDownload(QString id)
{
    // Until the folder is ready, cacheFile gives empty paths, so nothing is deleted.
    if (!m_offline.ready())
        co_return;
    QPointer self(this);
    // With what a broken-off download of it left for a later resume, unless it is downloading now.
    QStringList paths{cacheFile(id)};
    if (!m_state.downloadProgress().contains(id))
        paths.append(cacheFile(id) + QStringLiteral(".part"));
    co_await deleteFiles(paths);
    if (!self)
        co_return;
    // The state and the store change only after the files are gone.
    QSet<QString> ids = m_state.cachedIds();
    ids.remove(id);
    m_state.setCachedIds(std::move(ids));
    m_offline.remove(id);
    saveDownloadsMeta();
    if (indexOfId(m_gallery, id) >= 0) {
        // Still on the appliance: it stays in the queue and streams from now on.
        refreshCachedSet();
        co_await setAudioSource(m_state.queue());
    } else {
        // An offline-only track leaves the queue through a fresh merge.
        co_await publishMerged();
    }
}

QCoro::Task<> MusicPlayerHandler::clearDownloads()
{
    if (!m_offline.ready())
        co_return;
    // Ids are taken from both the published set and the store, so a file known to either one is
    // deleted.
    QSet<QString> ids = m_state.cachedIds();
    for (const TrackItem &track : m_offline.entries())
        ids.insert(track.id);
    QStringList paths;
    for (const QString &id : std::as_const(ids))
        paths.append(cacheFile(id));
    // What broken-off downloads of the library's tracks left for a later resume goes too, but for
    // the ones downloading now.
    for (const TrackItem &track : std::as_const(m_gallery))
        ids.insert(track.id);
    for (const QString &id : std::as_const(ids))
        if (!m_state.downloadProgress().contains(id))
            paths.append(cacheFile(id) + QStringLiteral(".part"));
    QPointer self(this);
    co_await deleteFiles(paths);
    if (!self)
        co_return;
    // After the files are gone, all offline state is emptied and the queue is rebuilt from the
    // library alone.
    m_state.setCachedIds({});
    m_offline.clear();
    saveDownloadsMeta();
    co_await publishMerged();
}

#pragma once

#include "AudioPlayer.h"
#include "models/OrvaneServer.h"
#include "models/TrackItem.h"
#include "services/LaterResult.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicState.h"
#include "services/music/OfflineStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class ClockTimer;
class TrackDownload;

// The program's one music player: the appliance's library merged with the tracks kept offline, as one
// queue (newest first) that the platform's player plays as its playlist, and the offline downloads.
// Everything it knows is published through state(); it lives as long as the program, so playback and
// the latency measurement go on with the Music screen closed.
class MusicPlayerHandler : public QObject, public MusicCommands {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLatencyPeriod{3000};

    // dataDir holds the offline folder ("music_cache"); the application's data location when empty.
    explicit MusicPlayerHandler(std::unique_ptr<platform::AudioPlayer> player, QString dataDir = {},
                                QObject *parent = nullptr);
    ~MusicPlayerHandler() override;

    MusicState &state() override { return m_state; }

    QCoro::Task<> setServer(OrvaneServer server) override;
    QCoro::Task<> loadGallery() override;

    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> skipToNext() override;
    QCoro::Task<> skipToPrevious() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    QCoro::Task<> skipToQueueItem(int index) override;
    QCoro::Task<> setShuffleMode(bool all) override;

    QCoro::Task<> downloadTrack(TrackItem track) override;
    QCoro::Task<> downloadAll() override;
    QCoro::Task<> deleteDownload(QString id) override;
    QCoro::Task<> clearDownloads() override;

    QUrl authUri(const QUrl &url) const override;

    // Start-up's one-shot "play music now": the newest track of the last appliance's library.
    QCoro::Task<> maybeAutoplay();

    // The offline file of a track exists.
    bool isCached(const QString &id) const;
    // Where a track's offline file is (or would be); empty while the offline folder is not ready.
    QString cacheFile(const QString &id) const;
    // The offline folder is ready (prepared once at construction, again by a download).
    QCoro::Task<bool> cacheReady();
    const std::optional<OrvaneServer> &server() const { return m_server; }
    platform::AudioPlayer &player() { return *m_player; }

private:
    QCoro::Task<> initCache();
    void ensureServer();
    QCoro::Task<> publishMerged();
    QCoro::Task<> setAudioSource(QList<TrackItem> tracks);
    QUrl sourceUriFor(const TrackItem &track) const;
    void refreshCachedSet();
    void saveDownloadsMeta();
    void removeProgress(const QString &id);
    QCoro::Task<> deleteFiles(QStringList paths);

    void startLatency();
    QCoro::Task<> pingLatency();

    void onPlayerChanged();
    void broadcastState();

    MusicState m_state;
    std::unique_ptr<platform::AudioPlayer> m_player;
    std::optional<OrvaneServer> m_server;
    QList<TrackItem> m_gallery;
    OfflineStore m_offline;
    later::Result<bool> m_cacheReady;
    ClockTimer *m_latencyTimer = nullptr;

    // What the player was given last: the tracks behind its items and their sources.
    QList<TrackItem> m_playlist;
    QList<QUrl> m_sources;
    platform::ProcessingState m_lastProcessing = platform::ProcessingState::Idle;
    bool m_shuffleAll = false;
};

#pragma once

#include "models/TrackItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

// Where the player is, as published after each of its events.
struct PlaybackState {
    enum class Control { Previous, Play, Pause, Next };
    enum class Processing { Idle, Loading, Buffering, Ready, Completed };

    QList<Control> controls{Control::Previous, Control::Play, Control::Next};
    Processing processing = Processing::Idle;
    bool playing = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds bufferedPosition{0};
    double speed = 1.0;
    std::optional<int> queueIndex;
    bool shuffleAll = false; // shuffle mode "all"; off is "none". Repeat is always none.

    friend bool operator==(const PlaybackState &, const PlaybackState &) = default;
};

// Everything the music player publishes, each value with its own change signal. Every change replaces
// the value whole, and a signal is sent only when it differs. The player writes, screens and the
// desktop's media session read.
class MusicState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The merged library, newest first: also the player's playlist order.
    const QList<TrackItem> &queue() const { return m_queue; }
    const std::optional<TrackItem> &currentTrack() const { return m_currentTrack; }
    const PlaybackState &playback() const { return m_playback; }
    // The last connect time to the appliance; nothing when it failed or none was measured.
    std::optional<int> latencyMs() const { return m_latencyMs; }
    // The last library, playback or download error.
    const std::optional<QString> &error() const { return m_error; }
    // Ids of queued tracks whose offline file exists (and of tracks just downloaded).
    const QSet<QString> &cachedIds() const { return m_cachedIds; }
    // One entry per running download: the fraction received, 0.0 also while the size is unknown.
    const QHash<QString, double> &downloadProgress() const { return m_downloadProgress; }
    // The player's read-outs for the seek bar.
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }
    std::chrono::milliseconds position() const { return m_position; }

    void setQueue(QList<TrackItem> queue);
    void setCurrentTrack(std::optional<TrackItem> track);
    void setPlayback(PlaybackState playback);
    void setLatencyMs(std::optional<int> latencyMs);
    void setError(std::optional<QString> error);
    void setCachedIds(QSet<QString> ids);
    void setDownloadProgress(QHash<QString, double> progress);
    void setDuration(std::optional<std::chrono::milliseconds> duration);
    void setPosition(std::chrono::milliseconds position);

signals:
    void queueChanged();
    void currentTrackChanged();
    void playbackChanged();
    void latencyMsChanged();
    void errorChanged();
    void cachedIdsChanged();
    void downloadProgressChanged();
    void durationChanged();
    void positionChanged();

private:
    QList<TrackItem> m_queue;
    std::optional<TrackItem> m_currentTrack;
    PlaybackState m_playback;
    std::optional<int> m_latencyMs;
    std::optional<QString> m_error;
    QSet<QString> m_cachedIds;
    QHash<QString, double> m_downloadProgress;
    std::optional<std::chrono::milliseconds> m_duration;
    std::chrono::milliseconds m_position{0};
};

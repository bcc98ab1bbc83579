/*
 * Each setter goes through replace. It compares the new value with the held one, and only when
 * they differ does it assign the value and emit that field's change signal. Republishing an equal
 * value sends nothing.
 */
#include "services/music/MusicState.h"

namespace {

template <typename T, typename Signal>
void replace(MusicState *state, T &field, T value, Signal signal)
{
    // Uses each type's operator==. PlaybackState's defaulted == compares every field, so a change
    // in position alone still emits playbackChanged.
    if (field == value)
        return;
    field = std::move(value);
    // Emitted after the assignment, through the member-function pointer, so handlers read the new
    // value.
    emit(state->*signal)();
}

} // namespace

void MusicState::setQueue(QList<TrackItem> queue)
{
    replace(this, m_queue, std::move(queue), &MusicState::queueChanged);
}

void MusicState::setCurrentTrack(std::optional<TrackItem> track)
{
    replace(this, m_currentTrack, std::move(track), &MusicState::currentTrackChanged);
}

void MusicState::setPlayback(PlaybackState playback)
{
    replace(this, m_playback, std::move(playback), &MusicState::playbackChanged);
}

void MusicState::setLatencyMs(std::optional<int> latencyMs)
{
    replace(this, m_latencyMs, latencyMs, &MusicState::latencyMsChanged);
}

void MusicState::setError(std::optional<QString> error)
{
    replace(this, m_error, std::move(error), &MusicState::errorChanged);
}

void MusicState::setCachedIds(QSet<QString> ids)
{
    replace(this, m_cachedIds, std::move(ids), &MusicState::cachedIdsChanged);
}

void MusicState::setDownloadProgress(QHash<QString, double> progress)
{
    replace(this, m_downloadProgress, std::move(progress), &MusicState::downloadProgressChanged);
}

void MusicState::setDuration(std::optional<std::chrono::milliseconds> duration)
{
    replace(this, m_duration, duration, &MusicState::durationChanged);
}

void MusicState::setPosition(std::chrono::milliseconds position)
{
    replace(this, m_position, position, &MusicState::positionChanged);
}

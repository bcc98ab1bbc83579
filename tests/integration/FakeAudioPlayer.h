/*
 * A playlist player for tests that plays no audio and keeps its playlist, current index, position,
 * duration and processing state in plain members. It emits changed() straight after each call that
 * alters that state; setShuffle, rejected seeks and out-of-range steps emit nothing. Tests call
 * the player interface and then drive playback themselves with reach, finishLast and fail. next
 * and previous go through seek, so every index change resets the position to zero and clears the
 * learnt duration.
 */
#pragma once

#include "AudioPlayer.h"

#include <algorithm>

// A playlist player that plays nothing: it keeps what it was given and where it is, and the test moves
// it (a duration learnt, a position reached, the end of the last item). Every change is told at once.
class FakeAudioPlayer final : public platform::AudioPlayer {
public:
    void setPlaylist(QList<QUrl> sources, int startIndex, std::chrono::milliseconds startPosition) override
    {
        // Counts setPlaylist calls, so a test can see that a playlist was installed again even
        // when the sources are identical.
        ++installs;
        playlist = std::move(sources);
        m_playing = false;
        m_processing = platform::ProcessingState::Idle;
        // A new playlist has no known duration until the test calls reach.
        m_duration.reset();
        if (playlist.isEmpty()) {
            m_index.reset();
            m_position = std::chrono::milliseconds(0);
        } else {
            // Out-of-range start indexes are pulled into the list: index 5 with three items
            // becomes 2, and -1 becomes 0. The start position is kept as given, without a check.
            m_index = std::clamp(startIndex, 0, int(playlist.size()) - 1);
            m_position = startPosition;
        }
        emit changed();
    }
    void play() override
    {
        // With an empty playlist there is no index, so play changes nothing and emits nothing.
        if (!m_index)
            return;
        m_playing = true;
        m_processing = platform::ProcessingState::Ready;
        emit changed();
    }
    void pause() override
    {
        m_playing = false;
        emit changed();
    }
    void seek(std::chrono::milliseconds position, std::optional<int> index = std::nullopt) override
    {
        // A requested index outside the playlist cancels the whole seek, and the position stays as
        // it was.
        if (index && (*index < 0 || *index >= playlist.size()))
            return;
        // Seeking within the same item keeps the duration already learnt. Only a move to another
        // item forgets it.
        if (index && index != m_index) {
            m_index = index;
            m_duration.reset();
        }
        m_position = position;
        // A seek after the end makes the player Ready again, so the item can be played once more.
        // The playing flag is left alone.
        if (m_processing == platform::ProcessingState::Completed)
            m_processing = platform::ProcessingState::Ready;
        emit changed();
    }
    void next() override { step(1); }
    void previous() override { step(-1); }
    void setShuffle(bool on) override { shuffle = on; }

    platform::ProcessingState processingState() const override { return m_processing; }
    bool playing() const override { return m_playing; }
    std::chrono::milliseconds position() const override { return m_position; }
    // Nothing is buffered ahead, so the buffered position is the same as the playback position.
    std::chrono::milliseconds bufferedPosition() const override { return m_position; }
    double speed() const override { return 1.0; }
    std::optional<int> currentIndex() const override { return m_index; }
    std::optional<std::chrono::milliseconds> duration() const override { return m_duration; }

    // What the test makes happen.
    void reach(std::chrono::milliseconds position, std::chrono::milliseconds duration)
    {
        m_position = position;
        m_duration = duration;
        emit changed();
    }
    void finishLast()
    {
        // Jumps to the last item and marks the playlist Completed without changing the playing
        // flag, as the real player does when it runs off the end.
        m_index = int(playlist.size()) - 1;
        m_processing = platform::ProcessingState::Completed;
        emit changed();
    }
    void fail(const QString &error) { emit failed(error); }

    // QList::value returns an empty QUrl for an index that is out of range, as it does when there
    // is no index at all.
    QUrl currentSource() const { return m_index ? playlist.value(*m_index) : QUrl(); }

    QList<QUrl> playlist;
    int installs = 0;
    bool shuffle = false;

private:
    void step(int by)
    {
        if (!m_index)
            return;
        const int to = *m_index + by;
        // next on the last item or previous on the first is ignored and emits nothing.
        if (to < 0 || to >= playlist.size())
            return;
        // Goes through seek so the new item starts at zero with an unknown duration.
        seek(std::chrono::milliseconds(0), to);
    }

    std::optional<int> m_index;
    bool m_playing = false;
    platform::ProcessingState m_processing = platform::ProcessingState::Idle;
    std::chrono::milliseconds m_position{0};
    std::optional<std::chrono::milliseconds> m_duration;
};

#pragma once

#include "models/TrackItem.h"

#include <QWidget>

class CoverImages;
class ElidedLabel;
class MusicCommands;
class ProgressRing;
class QLabel;
class QToolButton;
class SeekBar;

// At the foot of the Music screen while a track is current: the seek bar, then the track's cover,
// title and artist, its lyrics control and the transport (previous, play or pause, next). While the
// player loads or buffers, a spinner stands in place of play and pause.
class NowPlayingBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCoverSide = 44;

    NowPlayingBar(MusicCommands &player, CoverImages &covers, QWidget *parent = nullptr);

    // Follows the player's state; hidden (taking no room) with no current track.
    void redraw();
    void redrawTimes();

    SeekBar *seekBar() const { return m_seek; }
    QToolButton *playPauseButton() const { return m_playPause; }
    ProgressRing *spinner() const { return m_spinner; }
    QToolButton *lyricsButton() const { return m_lyrics; }
    QString titleText() const;

signals:
    void lyricsRequested(const TrackItem &track);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showCover();

    MusicCommands &m_player;
    CoverImages &m_covers;
    SeekBar *m_seek;
    QLabel *m_cover;
    ElidedLabel *m_title;
    ElidedLabel *m_artist;
    QToolButton *m_lyrics;
    QToolButton *m_previous;
    QToolButton *m_playPause;
    ProgressRing *m_spinner;
    QToolButton *m_next;
    bool m_showsPause = false;
};

#pragma once

#include "models/OrvaneServer.h"
#include "models/TrackItem.h"
#include "ui/CompanionFrame.h"

#include <QPointer>

#include <QCoroTask>

class BottomSheet;
class ClockTimer;
class CoverImages;
class LatencyPill;
class MusicCommands;
class NowPlayingBar;
class PlayAllHeader;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SearchSortBar;
class TrackListModel;
class TrackListView;

// "Music": the appliance's generated tracks as the player holds them. Search and sort them, play one or
// all, shuffle, keep tracks offline and remove them, and follow what plays in the bar at the foot with
// its seek bar, transport and lyrics. The screen keeps only its search and sort: everything else is the
// player's state, redrawn as it changes. Closing the screen leaves the playback going.
class MusicScreen : public CompanionFrame {
    Q_OBJECT
public:
    // model: the appliance's model text from its check, shown under the title (its name when empty).
    MusicScreen(MusicCommands &player, OrvaneServer server, QString model, QWidget *parent = nullptr);

    LatencyPill *latencyPill() const { return m_pill; }
    QToolButton *refreshButton() const { return m_refresh; }
    SearchSortBar *searchBar() const { return m_search; }
    PlayAllHeader *header() const { return m_header; }
    TrackListView *trackList() const { return m_list; }
    TrackListModel *tracks() const { return m_tracks; }
    NowPlayingBar *nowPlaying() const { return m_nowPlaying; }
    // The message shown for an empty library, when it is shown.
    QString emptyMessage() const;
    QPushButton *reloadButton() const { return m_reload; }
    // "No tracks match …", when it is shown.
    QString noMatchMessage() const;
    // The lyrics sheet while it is open.
    BottomSheet *lyricsSheet() const;

    // Plays the shown row's track from the queue; nothing when the queue no longer holds it.
    void playRow(int row);
    void openLyrics(const TrackItem &track);

private:
    void redrawTracks();
    void redrawMarks();
    void progressChanged();
    void progressFrameEnded();
    void redrawLibrary();
    void tapDownload(int row);
    QString downloadAction(int row) const;
    QCoro::Task<> reload();
    QCoro::Task<> confirmRemoveAll(int count);

    MusicCommands &m_player;
    OrvaneServer m_server;
    CoverImages *m_covers;
    LatencyPill *m_pill;
    QToolButton *m_refresh;
    SearchSortBar *m_search;
    QStackedWidget *m_pages;
    QLabel *m_emptyIcon;
    QLabel *m_empty;
    QPushButton *m_reload;
    PlayAllHeader *m_header;
    QStackedWidget *m_listPages;
    TrackListModel *m_tracks;
    TrackListView *m_list;
    QLabel *m_noMatch;
    NowPlayingBar *m_nowPlaying;
    QPointer<BottomSheet> m_lyricsSheet;
    bool m_reloading = false;
    // Download progress comes after every block received: drawn at most once a frame.
    ClockTimer *m_progressFrame;
    bool m_progressPending = false;
};

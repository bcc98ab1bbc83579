/*
 * The Music screen: a search bar, a stack showing either an empty-library page or the track list
 * with its play-all header, and a now-playing bar, all drawn from the MusicCommands player's
 * MusicState. The player's signals drive three levels of redraw. redrawLibrary picks the page and
 * the empty text, redrawTracks filters and sorts the queue into the list model, and redrawMarks
 * refreshes the download marks and the header. Download progress reaches redrawMarks through a
 * one-frame throttle. User actions go back to player commands, with list rows mapped to queue
 * entries by track id.
 */
#include "MusicScreen.h"

#include "CoverImages.h"
#include "LyricsSheet.h"
#include "MusicView.h"
#include "NowPlayingBar.h"
#include "PlayAllHeader.h"
#include "SearchSortBar.h"
#include "Theme.h"
#include "TrackDelegate.h"
#include "TrackListModel.h"
#include "TrackListView.h"
#include "screens/web/LatencyPill.h"
#include "services/Clock.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicState.h"
#include "ui/BottomSheet.h"
#include "ui/ConfirmDialog.h"
#include "ui/FramePacer.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Passed as the colour for the remove-all confirmation dialog.
const QColor kRed{0xF4, 0x3F, 0x5E};
// These values must match the order in which pages are added to each stacked widget below. The
// empty page comes first, then the list page; within the list page, the track list comes first,
// then the no-match label.
enum PageIndex { EmptyPage, ListPage };
enum ListIndex { TracksPage, NoMatchPage };
} // namespace

MusicScreen::MusicScreen(MusicCommands &player, OrvaneServer server, QString model, QWidget *parent)
    : CompanionFrame(QStringLiteral("Music"), parent)
    , m_player(player)
    , m_server(std::move(server))
    , m_covers(new CoverImages(player, m_server, TrackDelegate::kCoverSide, this))
    , m_progressFrame(appclock::clock().newTimer(this))
{
    // Single-shot: progressFrameEnded decides whether another frame is started.
    m_progressFrame->setSingleShot(true);
    connect(m_progressFrame, &ClockTimer::timeout, this, &MusicScreen::progressFrameEnded);
    setObjectName(QStringLiteral("musicScreen"));
    // The subtitle is the model name, or the server's name when no model is given.
    setSubtitle(model.isEmpty() ? m_server.name() : model);
    const MusicState &state = m_player.state();

    m_refresh = icons::button(icons::Glyph::Refresh, theme::kText, 22, QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    connect(m_refresh, &QToolButton::clicked, this, [this] { reload(); });
    setHeaderEnd(m_refresh);
    m_pill = new LatencyPill(this, LatencyPill::kMusicScale);
    setHeaderEnd(m_pill);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_search = new SearchSortBar(content);
    column->addWidget(m_search);

    m_pages = new QStackedWidget(content);
    auto *emptyPage = new QWidget(m_pages);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(emptyPage);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    m_empty = ui::label(QString(), theme::fontPx(15), theme::white(0.6), emptyPage);
    m_empty->setObjectName(QStringLiteral("emptyMessage"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(32, 8, 32, 8);
    m_empty->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyColumn->addWidget(m_empty);
    m_reload =
        new QPushButton(icons::icon(icons::Glyph::Refresh, theme::kText, 18), QStringLiteral("Reload"), emptyPage);
    m_reload->setObjectName(QStringLiteral("reload"));
    m_reload->setAccessibleName(QStringLiteral("Reload"));
    m_reload->setCursor(Qt::PointingHandCursor);
    m_reload->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,0.08); color: #F8FAFC; border: 1px solid "
                       "rgba(255,255,255,0.15); border-radius: 16px; padding: 7px 16px; }"
                       " QPushButton:hover { background: rgba(255,255,255,0.14); }"
                       " QPushButton:focus { border: 1px solid #38BDF8; }"));
    connect(m_reload, &QPushButton::clicked, this, [this] { reload(); });
    emptyColumn->addWidget(m_reload, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_pages->addWidget(emptyPage);

    auto *listPage = new QWidget(m_pages);
    auto *listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    m_header = new PlayAllHeader(listPage);
    listColumn->addWidget(m_header);
    m_listPages = new QStackedWidget(listPage);
    m_tracks = new TrackListModel(state, this);
    m_list = new TrackListView(m_listPages);
    m_list->setObjectName(QStringLiteral("tracks"));
    m_list->setAccessibleName(QStringLiteral("Tracks"));
    m_list->setModel(m_tracks);
    m_list->setTrackDelegate(new TrackDelegate(state, *m_tracks, *m_covers, m_list));
    // The text for a row's download control is the tool tip of its download mark, computed when
    // asked, so it follows the row's current state.
    m_list->setDownloadText([this](int row) { return downloadAction(row); });
    m_listPages->addWidget(m_list);
    m_noMatch = ui::label(QString(), theme::fontPx(14.5), theme::white(0.6), m_listPages);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setWordWrap(true);
    m_noMatch->setContentsMargins(24, 24, 24, 0);
    m_listPages->addWidget(m_noMatch);
    listColumn->addWidget(m_listPages, 1);
    m_pages->addWidget(listPage);
    column->addWidget(m_pages, 1);

    m_nowPlaying = new NowPlayingBar(m_player, *m_covers, content);
    column->addWidget(m_nowPlaying);
    setFixedContent(content);
    showContent();

    connect(m_list, &TrackListView::trackTapped, this, &MusicScreen::playRow);
    connect(m_list, &TrackListView::downloadTapped, this, &MusicScreen::tapDownload);
    // An arriving cover repaints the list's viewport; the delegate then finds the cover in the
    // cache.
    connect(m_covers, &CoverImages::arrived, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_search, &SearchSortBar::changed, this, &MusicScreen::redrawTracks);
    // Play all starts the player's queue at its first entry, whatever the search shows.
    connect(m_header, &PlayAllHeader::playAllRequested, this, [this] { m_player.skipToQueueItem(0); });
    connect(m_header, &PlayAllHeader::shuffleRequested, this, [this](bool all) { m_player.setShuffleMode(all); });
    connect(m_header, &PlayAllHeader::downloadAllRequested, this, [this] { m_player.downloadAll(); });
    connect(m_header, &PlayAllHeader::removeAllRequested, this, [this](int count) { confirmRemoveAll(count); });
    connect(m_nowPlaying, &NowPlayingBar::lyricsRequested, this, &MusicScreen::openLyrics);

    // Both the queue and the error change what redrawLibrary shows: the page, the empty text and
    // its icon.
    connect(&state, &MusicState::queueChanged, this, &MusicScreen::redrawLibrary);
    connect(&state, &MusicState::errorChanged, this, &MusicScreen::redrawLibrary);
    connect(&state, &MusicState::currentTrackChanged, this, [this] {
        redrawMarks();
        m_nowPlaying->redraw();
    });
    connect(&state, &MusicState::cachedIdsChanged, this, &MusicScreen::redrawMarks);
    connect(&state, &MusicState::downloadProgressChanged, this, &MusicScreen::progressChanged);
    connect(&state, &MusicState::playbackChanged, this, [this] {
        m_header->showState(m_player.state());
        m_nowPlaying->redraw();
    });
    connect(&state, &MusicState::durationChanged, m_nowPlaying, &NowPlayingBar::redrawTimes);
    connect(&state, &MusicState::positionChanged, m_nowPlaying, &NowPlayingBar::redrawTimes);
    connect(&state, &MusicState::latencyMsChanged, this, [this] { m_pill->setLatency(m_player.state().latencyMs()); });

    // Drawn once from the current state, since the signals above only report later changes.
    m_pill->setLatency(state.latencyMs());
    redrawLibrary();
    m_nowPlaying->redraw();
    // Drawn from what the player holds now; the library fills in when the player publishes it.
    m_player.setServer(m_server);
}

void MusicScreen::redrawLibrary()
{
    const MusicState &state = m_player.state();
    // An empty queue shows the empty page and hides the search bar. The empty text and the icon
    // depend on whether the state holds an error.
    const bool empty = state.queue().isEmpty();
    m_search->setVisible(!empty);
    m_pages->setCurrentIndex(empty ? EmptyPage : ListPage);
    m_empty->setText(musicview::emptyText(state.error()));
    m_emptyIcon->setPixmap(icons::pixmap(state.error() ? icons::Glyph::CloudOff : icons::Glyph::LibraryMusic,
                                         theme::white(0.4), 56, devicePixelRatioF()));
    redrawTracks();
    m_header->showState(state);
}

void MusicScreen::redrawTracks()
{
    const MusicState &state = m_player.state();
    // The list shows this filtered, sorted copy; its rows no longer match queue indexes, which is
    // why playRow looks tracks up by id.
    QList<TrackItem> shown = musicview::applyView(state.queue(), m_search->query(), m_search->sort());
    // A search that matches nothing gets its own message; an empty queue is left to the empty page
    // instead.
    const bool noMatch = shown.isEmpty() && !state.queue().isEmpty();
    m_noMatch->setText(noMatch ? musicview::noMatchText(m_search->query()) : QString());
    m_listPages->setCurrentIndex(noMatch ? NoMatchPage : TracksPage);
    m_tracks->setTracks(std::move(shown));
    redrawMarks();
}

void MusicScreen::redrawMarks()
{
    const MusicState &state = m_player.state();
    m_tracks->marksChanged();
    m_header->showState(state);
    bool unknownSize = false;
    // The list spins while any download reports a fraction of zero or less, that is, with no known
    // size yet. With no downloads it does not spin.
    for (const double fraction : state.downloadProgress())
        unknownSize = unknownSize || fraction <= 0.0;
    m_list->setSpinning(unknownSize);
}

void MusicScreen::progressChanged()
{
    // The first change shows at once; those that come within the same frame wait for its end, so a fast
    // download redraws the list 60 times a second, not once per block.
    if (m_progressFrame->isActive()) {
        m_progressPending = true;
        return;
    }
    redrawMarks();
    m_progressFrame->start(FramePacer::kFrame);
}

void MusicScreen::progressFrameEnded()
{
    // exchange reads and clears the flag in one step. With nothing pending the timer is not
    // restarted, so the next change redraws at once again.
    if (!std::exchange(m_progressPending, false))
        return;
    redrawMarks();
    m_progressFrame->start(FramePacer::kFrame);
}

QString MusicScreen::emptyMessage() const
{
    // Empty unless the empty page is the one shown.
    return m_pages->currentIndex() == EmptyPage ? m_empty->text() : QString();
}

QString MusicScreen::noMatchMessage() const
{
    // Empty unless both the list page and its no-match label are showing.
    return m_pages->currentIndex() == ListPage && m_listPages->currentIndex() == NoMatchPage ? m_noMatch->text()
                                                                                             : QString();
}

void MusicScreen::playRow(int row)
{
    // Rows outside the shown list are ignored.
    if (row < 0 || row >= m_tracks->tracks().size())
        return;
    // Example: with a search active, list row 0 may be queue entry 5; the id finds index 5 and the
    // player skips there. A track no longer in the queue is ignored.
    const QString id = m_tracks->tracks()[row].id;
    const QList<TrackItem> &queue = m_player.state().queue();
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue[i].id == id) {
            m_player.skipToQueueItem(int(i));
            return;
        }
    }
}

QString MusicScreen::downloadAction(int row) const
{
    if (row < 0 || row >= m_tracks->tracks().size())
        return {};
    return musicview::downloadMark(m_player.state(), m_tracks->tracks()[row].id).toolTip;
}

void MusicScreen::tapDownload(int row)
{
    if (row < 0 || row >= m_tracks->tracks().size())
        return;
    const TrackItem track = m_tracks->tracks()[row];
    // A download in progress ignores the tap, an offline track's download is deleted, and an
    // available track starts downloading.
    switch (musicview::downloadMark(m_player.state(), track.id).kind) {
    case musicview::DownloadMark::Kind::Progress: break;
    case musicview::DownloadMark::Kind::Offline: m_player.deleteDownload(track.id); break;
    case musicview::DownloadMark::Kind::Available: m_player.downloadTrack(track); break;
    }
}

BottomSheet *MusicScreen::lyricsSheet() const
{
    return m_lyricsSheet.data();
}

void MusicScreen::openLyrics(const TrackItem &track)
{
    // Only one lyrics sheet is kept: the one already open is finished before the new one opens.
    if (m_lyricsSheet)
        m_lyricsSheet->finish(false);
    m_lyricsSheet = lyricssheet::open(this, track);
}

QCoro::Task<> MusicScreen::reload()
{
    // While a reload runs, further presses do nothing, and both reload buttons stay disabled until
    // it ends.
    if (m_reloading)
        co_return;
    QPointer self(this);
    m_reloading = true;
    m_refresh->setEnabled(false);
    m_reload->setEnabled(false);
    co_await m_player.loadGallery();
    // The screen may be deleted while the gallery loads; in that case nothing else is touched.
    if (!self)
        co_return;
    m_reloading = false;
    m_refresh->setEnabled(true);
    m_reload->setEnabled(true);
}

QCoro::Task<> MusicScreen::confirmRemoveAll(int count)
{
    QPointer self(this);
    const QString title = QStringLiteral("Remove all downloads?");
    const QString text = musicview::removeAllQuestion(count);
    const QString confirm = QStringLiteral("Remove all");
    const bool confirmed = co_await ConfirmDialog::ask(this, title, text, confirm, kRed);
    // Nothing is removed when the dialog is declined, or when the screen is gone by the time it
    // answers.
    if (!self || !confirmed)
        co_return;
    m_player.clearDownloads();
}

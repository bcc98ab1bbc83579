/*
 * Builds the now-playing bar and turns its controls into calls on MusicCommands: seek, previous,
 * next, and play or pause. Lyrics instead emits lyricsRequested with the current track. redraw
 * re-reads MusicState on each call, hides the bar when no track is current, and otherwise
 * refreshes the texts, cover, transport and times. redrawTimes touches only the seek bar, so it
 * suits frequent position updates. The constructor connects only to CoverImages, so the owner must
 * call redraw and redrawTimes when the player's state changes.
 */
#include "NowPlayingBar.h"

#include "CoverImages.h"
#include "MusicView.h"
#include "SeekBar.h"
#include "Theme.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicState.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"
#include "ui/ProgressRing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPlayIcon = 30;

// Strong focus lets the transport be reached by Tab as well as by a click.
QToolButton *transportButton(icons::Glyph glyph, int size, const QString &name, QWidget *parent)
{
    QToolButton *button = icons::button(glyph, theme::kText, size, name, parent);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}
} // namespace

NowPlayingBar::NowPlayingBar(MusicCommands &player, CoverImages &covers, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_covers(covers)
{
    setObjectName(QStringLiteral("nowPlaying"));
    setAccessibleName(QStringLiteral("Now playing"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    m_seek = new SeekBar(this);
    column->addWidget(m_seek);
    // The seek bar's requested position goes straight to the player; the shown times change only
    // on the next redrawTimes.
    connect(m_seek, &SeekBar::seekRequested, this, [this](std::chrono::milliseconds at) { m_player.seek(at); });

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_cover = new QLabel(this);
    m_cover->setObjectName(QStringLiteral("nowPlayingCover"));
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    row->addWidget(m_cover);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new ElidedLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("nowPlayingTitle"));
    m_title->setFont(theme::fontPx(14.5, QFont::DemiBold));
    ui::setTextColour(m_title, theme::kText);
    texts->addWidget(m_title);
    m_artist = new ElidedLabel(QString(), this);
    m_artist->setObjectName(QStringLiteral("nowPlayingArtist"));
    m_artist->setFont(theme::fontPx(12));
    ui::setTextColour(m_artist, theme::white(0.55));
    texts->addWidget(m_artist);
    row->addLayout(texts, 1);

    m_lyrics = transportButton(icons::Glyph::Lyrics, 22, QStringLiteral("Lyrics"), this);
    m_lyrics->setObjectName(QStringLiteral("lyrics"));
    connect(m_lyrics, &QToolButton::clicked, this, [this] {
        // The current track is read when the button is clicked, and nothing is emitted when there
        // is none.
        if (const std::optional<TrackItem> &track = m_player.state().currentTrack())
            emit lyricsRequested(*track);
    });
    row->addWidget(m_lyrics);
    m_previous = transportButton(icons::Glyph::SkipPrevious, 24, QStringLiteral("Previous"), this);
    m_previous->setObjectName(QStringLiteral("previous"));
    connect(m_previous, &QToolButton::clicked, this, [this] { m_player.skipToPrevious(); });
    row->addWidget(m_previous);

    // Play or pause and the spinner share one place.
    auto *middle = new QWidget(this);
    // A fixed square holds both the button and the spinner, so swapping one for the other never
    // shifts the row.
    middle->setFixedSize(kPlayIcon + 16, kPlayIcon + 16);
    m_playPause = icons::button(icons::Glyph::Play, theme::kAccent, kPlayIcon, QStringLiteral("Play"), middle);
    m_playPause->setObjectName(QStringLiteral("playPause"));
    m_playPause->setFocusPolicy(Qt::StrongFocus);
    m_playPause->setGeometry(0, 0, kPlayIcon + 16, kPlayIcon + 16);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        // The choice follows the icon last drawn rather than re-reading the player, so a tap does
        // what the button showed.
        if (m_showsPause)
            m_player.pause();
        else
            m_player.play();
    });
    m_spinner = new ProgressRing(26, theme::kAccent, middle);
    m_spinner->setObjectName(QStringLiteral("playerSpinner"));
    m_spinner->setAccessibleName(QStringLiteral("Loading"));
    // Centres the spinner in the square: (46 minus the ring's width) divided by 2 on each axis.
    m_spinner->move((middle->width() - m_spinner->width()) / 2, (middle->height() - m_spinner->height()) / 2);
    m_spinner->hide();
    row->addWidget(middle);

    m_next = transportButton(icons::Glyph::SkipNext, 24, QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("next"));
    connect(m_next, &QToolButton::clicked, this, [this] { m_player.skipToNext(); });
    row->addWidget(m_next);
    column->addLayout(row);

    connect(&m_covers, &CoverImages::arrived, this, &NowPlayingBar::showCover);
    // The first redraw hides the bar at once when no track is current.
    redraw();
}

QString NowPlayingBar::titleText() const
{
    return m_title->fullText();
}

void NowPlayingBar::redraw()
{
    const MusicState &state = m_player.state();
    const std::optional<TrackItem> &track = state.currentTrack();
    // A hidden widget in a layout takes no room, so the list above it gets the space.
    setVisible(track.has_value());
    if (!track)
        return;
    m_title->setFullText(track->title);
    m_artist->setFullText(musicview::artistText(*track));
    m_cover->setAccessibleName(QStringLiteral("Cover of %1").arg(track->title));
    showCover();

    const PlaybackState &playback = state.playback();
    const bool waiting = playback.processing == PlaybackState::Processing::Loading
        || playback.processing == PlaybackState::Processing::Buffering;
    // Focus is checked before the button hides, because hiding a focused widget moves focus on its
    // own. Focus is handed to Next so keyboard users keep a place in the transport.
    const bool hadFocus = m_playPause->hasFocus();
    m_playPause->setVisible(!waiting);
    m_spinner->setVisible(waiting);
    if (hadFocus && waiting)
        m_next->setFocus(Qt::OtherFocusReason);
    // The icon is rebuilt only when the playing flag changes. The empty-name test forces the first
    // update when the button has no accessible name yet.
    if (m_showsPause != playback.playing || m_playPause->accessibleName().isEmpty()) {
        m_showsPause = playback.playing;
        const QString name = m_showsPause ? QStringLiteral("Pause") : QStringLiteral("Play");
        m_playPause->setIcon(
            icons::icon(m_showsPause ? icons::Glyph::Pause : icons::Glyph::Play, theme::kAccent, kPlayIcon));
        m_playPause->setToolTip(name);
        m_playPause->setAccessibleName(name);
    }
    // A full redraw also refreshes the times, so a newly current track never shows the old track's
    // position.
    redrawTimes();
}

void NowPlayingBar::redrawTimes()
{
    const MusicState &state = m_player.state();
    m_seek->showTimes(state.duration(), state.position());
}

void NowPlayingBar::showCover()
{
    const std::optional<TrackItem> &track = m_player.state().currentTrack();
    if (!track)
        return;
    // The pixmap is built in device pixels. At a ratio of 2, the 44-point cover is drawn into 88
    // by 88 pixels and still shows at 44 logical pixels.
    const qreal ratio = devicePixelRatioF();
    if (const std::optional<QPixmap> cover = m_covers.cover(track->artUrl)) {
        QPixmap rounded(QSize(kCoverSide, kCoverSide) * ratio);
        rounded.setDevicePixelRatio(ratio);
        rounded.fill(Qt::transparent);
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The cover is clipped to corners of radius 9 on a transparent background, so the corners
        // stay see-through.
        clip.addRoundedRect(QRectF(0, 0, kCoverSide, kCoverSide), 9, 9);
        p.setClipPath(clip);
        p.drawPixmap(QRect(0, 0, kCoverSide, kCoverSide), *cover);
        p.end();
        m_cover->setPixmap(rounded);
    } else {
        // While no cover is available, the fallback is shown; when CoverImages emits arrived,
        // showCover runs again and picks up the image.
        m_cover->setPixmap(CoverImages::fallback(kCoverSide, ratio));
    }
}

void NowPlayingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor panel = theme::kPanel;
    // The bar fills with the panel colour and draws a faint top line that separates it from the
    // list.
    p.fillRect(rect(), panel);
    p.setPen(QPen(theme::white(0.08), 1));
    p.drawLine(rect().topLeft(), rect().topRight());
}

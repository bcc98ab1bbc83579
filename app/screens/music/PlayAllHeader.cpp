/*
 * Builds the row above the track list: the Play All button, the shuffle toggle, the download-all
 * control with its spinner, and an overflow menu holding the remove-all entry. The controls never
 * call the player; each one emits a signal for the owner to act on. showState reads MusicState and
 * redraws the texts, enabled states and icons. It keeps the last shown shuffle flag, download look
 * and offline count, so icons are rebuilt only on change, and the shuffle and remove-all signals
 * carry the values last shown.
 */
#include "PlayAllHeader.h"

#include "MusicView.h"
#include "Theme.h"
#include "services/music/MusicState.h"
#include "ui/Icons.h"
#include "ui/ProgressRing.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {
const QColor kGreen{0x22, 0xC5, 0x5E};
const QColor kRed{0xF4, 0x3F, 0x5E};
constexpr int kIcon = 22;

// The tooltip and the accessible name always carry the same words.
void nameButton(QToolButton *button, const QString &name)
{
    button->setToolTip(name);
    button->setAccessibleName(name);
}
} // namespace

PlayAllHeader::PlayAllHeader(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playAllHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);

    m_playAll = new QPushButton(icons::icon(icons::Glyph::Play, Qt::black, 18), QString(), this);
    m_playAll->setObjectName(QStringLiteral("playAll"));
    m_playAll->setCursor(Qt::PointingHandCursor);
    m_playAll->setFixedHeight(36);
    m_playAll->setFont(theme::fontPx(14, QFont::DemiBold));
    m_playAll->setStyleSheet(QStringLiteral(
        "QPushButton { background: #38BDF8; color: black; border: none; border-radius: 17px; padding: 0 18px; }"
        " QPushButton:hover { background: #5CCBFA; }"
        " QPushButton:focus { border: 2px solid white; }"
        " QPushButton:disabled { background: rgba(56,189,248,0.35); color: rgba(0,0,0,0.6); }"));
    connect(m_playAll, &QPushButton::clicked, this, &PlayAllHeader::playAllRequested);
    row->addWidget(m_playAll);
    row->addStretch();

    m_shuffle = icons::button(icons::Glyph::Shuffle, theme::kText, kIcon, QStringLiteral("Shuffle"), this);
    m_shuffle->setObjectName(QStringLiteral("shuffle"));
    m_shuffle->setFocusPolicy(Qt::StrongFocus);
    // Emits the opposite of the flag last passed to showState, so the header must have been shown
    // the player's state for this to toggle correctly.
    connect(m_shuffle, &QToolButton::clicked, this, [this] { emit shuffleRequested(!m_shuffleAll); });
    row->addWidget(m_shuffle);

    m_downloadAll =
        icons::button(icons::Glyph::Download, theme::kText, kIcon, QStringLiteral("Download all for offline"), this);
    m_downloadAll->setObjectName(QStringLiteral("downloadAll"));
    m_downloadAll->setFocusPolicy(Qt::StrongFocus);
    m_downloadAll->setFixedSize(kIcon + 12, kIcon + 12);
    connect(m_downloadAll, &QToolButton::clicked, this, &PlayAllHeader::downloadAllRequested);
    row->addWidget(m_downloadAll);
    // Over the control while a download runs, in place of its picture.
    m_spinner = new ProgressRing(18, theme::kAccent, m_downloadAll);
    m_spinner->setObjectName(QStringLiteral("downloadAllSpinner"));
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->move((kIcon + 12 - m_spinner->width()) / 2, (kIcon + 12 - m_spinner->height()) / 2);
    m_spinner->hide();

    m_downloads = icons::button(icons::Glyph::MoreVert, theme::kText, kIcon, QStringLiteral("Downloads"), this);
    m_downloads->setObjectName(QStringLiteral("downloads"));
    m_downloads->setFocusPolicy(Qt::StrongFocus);
    m_downloads->setPopupMode(QToolButton::InstantPopup);
    // Appends to the style the icon helper set, hiding only the menu arrow.
    m_downloads->setStyleSheet(m_downloads->styleSheet()
                               + QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_downloads);
    menu->setAccessibleName(QStringLiteral("Downloads"));
    m_removeAll = menu->addAction(icons::icon(icons::Glyph::Delete, kRed, 18), QString());
    m_removeAll->setObjectName(QStringLiteral("removeAllDownloads"));
    // Sends the offline count from the last showState; the menu entry shows the same number.
    connect(m_removeAll, &QAction::triggered, this, [this] { emit removeAllRequested(m_offlineCount); });
    m_downloads->setMenu(menu);
    row->addWidget(m_downloads);
}

void PlayAllHeader::showState(const MusicState &state)
{
    const qsizetype count = state.queue().size();
    m_playAll->setText(musicview::playAllText(count));
    m_playAll->setAccessibleName(m_playAll->text());
    m_playAll->setEnabled(count > 0);

    // Also redraws while m_shownLook is negative, that is before any download look has been
    // recorded, since a recorded look is always 0, 1 or 2.
    if (m_shuffleAll != state.playback().shuffleAll || m_shownLook < 0) {
        m_shuffleAll = state.playback().shuffleAll;
        m_shuffle->setIcon(icons::icon(icons::Glyph::Shuffle, m_shuffleAll ? theme::kAccent : theme::kText, kIcon));
    }
    // The description is set on every call, including the first.
    m_shuffle->setAccessibleDescription(m_shuffleAll ? QStringLiteral("On") : QStringLiteral("Off"));

    const musicview::DownloadAll all = musicview::downloadAll(state);
    // 0 means busy, 1 means all offline and 2 means available. Busy is tested first, so a fully
    // offline queue with a download still running shows 0 and the spinner.
    const int look = all.busy ? 0 : all.allOffline ? 1 : 2;
    if (look != m_shownLook) {
        m_shownLook = look;
        if (all.busy)
            m_downloadAll->setIcon(QIcon());
        else if (all.allOffline)
            m_downloadAll->setIcon(icons::icon(icons::Glyph::DownloadDone, kGreen, kIcon));
        else
            m_downloadAll->setIcon(icons::icon(icons::Glyph::Download, theme::kText, kIcon));
    }
    nameButton(m_downloadAll, all.toolTip);
    m_downloadAll->setAccessibleDescription(all.busy ? QStringLiteral("Downloading") : QString());
    m_downloadAll->setEnabled(all.enabled);
    m_spinner->setVisible(all.busy);

    // With no offline tracks the menu button hides, so remove-all can't be chosen with a count of
    // 0.
    m_offlineCount = int(state.cachedIds().size());
    m_downloads->setVisible(m_offlineCount > 0);
    m_removeAll->setText(musicview::removeAllEntryText(m_offlineCount));
}

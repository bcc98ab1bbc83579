/*
 * Builds a bottom sheet for one track over the given screen: a scrolling column with the artist,
 * an optional prompt section, and the lyrics or a placeholder. The text is read once from the
 * TrackItem, so the sheet keeps showing that track's text. The sheet deletes itself after it
 * closes, so the returned pointer is valid only until then.
 */
#include "LyricsSheet.h"

#include "MusicView.h"
#include "Theme.h"
#include "ui/BottomSheet.h"
#include "ui/CompanionFrame.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Wrapped, mouse-selectable body text whose accessible name is the text itself, so a screen reader
// reads all of it.
QLabel *textBlock(const QString &text, QWidget *parent)
{
    QLabel *label = ui::label(text, theme::fontPx(14.5), theme::white(0.85), parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(text);
    return label;
}

// Accent-coloured section title whose top margin sets it apart from the section above.
QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = ui::label(text, theme::fontPx(13, QFont::DemiBold), theme::kAccent, parent);
    label->setContentsMargins(0, 10, 0, 0);
    return label;
}
} // namespace

namespace lyricssheet {

BottomSheet *open(QWidget *screen, const TrackItem &track)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 8);
    layout->setSpacing(6);
    QLabel *artist = ui::label(musicview::artistText(track), theme::fontPx(14), theme::white(0.6), column);
    artist->setObjectName(QStringLiteral("lyricsArtist"));
    layout->addWidget(artist);
    // Trimmed, so a prompt of only whitespace counts as absent and its heading is left out.
    const QString prompt = track.extraText(u"prompt").trimmed();
    if (!prompt.isEmpty()) {
        layout->addWidget(heading(QStringLiteral("Prompt"), column));
        QLabel *promptText = textBlock(prompt, column);
        promptText->setObjectName(QStringLiteral("lyricsPrompt"));
        layout->addWidget(promptText);
    }
    layout->addWidget(heading(QStringLiteral("Lyrics"), column));
    const QString lyrics = track.extraText(u"lyrics").trimmed();
    // With no lyrics a placeholder is shown, dimmer than real lyrics would be.
    QLabel *lyricsText = textBlock(lyrics.isEmpty() ? QStringLiteral("No lyrics for this track.") : lyrics, column);
    lyricsText->setObjectName(QStringLiteral("lyricsText"));
    if (lyrics.isEmpty())
        ui::setTextColour(lyricsText, theme::white(0.5));
    layout->addWidget(lyricsText);
    // The stretch keeps short content at the top of the scroll area.
    layout->addStretch();

    // The scrolling body is what the keyboard lands on: the arrows and page keys scroll the lyrics.
    QScrollArea *scroll = CompanionFrame::newScrollArea(nullptr);
    scroll->setObjectName(QStringLiteral("lyricsScroll"));
    scroll->setAccessibleName(QStringLiteral("Lyrics of %1").arg(track.title));
    scroll->setFocusPolicy(Qt::StrongFocus);
    scroll->setWidget(column);
    // Example: an 800-px screen gives 0.6 × 800 − 60 = 420 px.
    scroll->setFixedHeight(int(screen->height() * kOpenHeight) - 60);

    auto *sheet = new BottomSheet(screen, scroll, track.title);
    sheet->setObjectName(QStringLiteral("lyricsSheet"));
    // The sheet is deleted after it closes, so a plain pointer to it dangles from then on.
    QObject::connect(sheet, &BottomSheet::closed, sheet, &QObject::deleteLater);
    sheet->open();
    return sheet;
}

} // namespace lyricssheet

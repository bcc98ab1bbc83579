/*
 * Maps status levels and service states to colours, and builds the small labels that the status
 * panels share. gaugeColour falls back to the theme accent for Normal, and serviceColour falls
 * back to a faint white for Other. sectionTitle and chip create styled labels. A chip's text
 * should be set through setChipText, so the visible text is cut to width while the accessible name
 * keeps the whole text.
 */
#include "StatusLook.h"

#include "Theme.h"
#include "ui/Labels.h"

#include <QFontMetrics>
#include <QLabel>

namespace statuslook {

namespace {
// Pixel width of a chip's visible text before it is elided; the 10 px side padding from the style
// sheet is added on top of this.
constexpr int kChipMaxWidth = 220;
}

QColor gaugeColour(statustexts::Level level)
{
    switch (level) {
    case statustexts::Level::Critical: return kRed;
    case statustexts::Level::Warning: return kOrange;
    // Normal breaks out of the switch and gets the accent colour below, as does any value not
    // listed.
    case statustexts::Level::Normal: break;
    }
    return theme::kAccent;
}

QColor serviceColour(statustexts::ServiceState state)
{
    switch (state) {
    case statustexts::ServiceState::Started: return kGreen;
    case statustexts::ServiceState::Starting: return kOrange;
    case statustexts::ServiceState::Failed: return kRed;
    case statustexts::ServiceState::Other: break;
    }
    return theme::white(0.24);
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QFont font = theme::fontPx(11, QFont::Bold);
    // Adds 1.4 px between letters, on top of the bold 11 px font.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    QLabel *title = ui::label(text, font, theme::white(0.55), parent);
    title->setObjectName(QStringLiteral("sectionTitle"));
    return title;
}

QLabel *chip(QWidget *parent)
{
    QLabel *chip = ui::label(QString(), theme::fontPx(12), theme::kText, parent);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("QLabel#chip { background: rgba(255,255,255,0.08);"
                                       " border: 1px solid rgba(255,255,255,0.12); border-radius: 11px;"
                                       " padding: 3px 10px; }"));
    return chip;
}

void setChipText(QLabel *chip, const QString &text)
{
    // The whole text stays readable to a screen reader; the pill shows what fits.
    chip->setAccessibleName(text);
    // Measured with the chip's own font, so the cut matches what is painted. A text that fits in
    // 220 px is shown unchanged.
    chip->setText(QFontMetrics(chip->font()).elidedText(text, Qt::ElideRight, kChipMaxWidth));
}

} // namespace statuslook

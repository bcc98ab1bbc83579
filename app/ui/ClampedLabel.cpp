/*
 * Keeps the whole text in m_text and shows a clamped copy built by clampedTo. clampedTo lays the
 * text out with QTextLayout at a given width, keeps at most m_maxLines lines and elides the last
 * one. setFullText and resizeEvent re-clamp at the current width. heightForWidth runs the same
 * layout to report the height those lines take.
 */
#include "ClampedLabel.h"

#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ClampedLabel::setFullText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    int lines = 0;
    setText(clampedTo(contentsRect().width(), &lines));
    updateGeometry();
}

QString ClampedLabel::clampedTo(int width, int *lines) const
{
    *lines = 0;
    // The lines fit inside the margins.
    width -= contentsMargins().left() + contentsMargins().right();
    // With no text or no room, the text is returned as is and the line count stays 0.
    if (m_text.isEmpty() || width <= 0)
        return m_text;
    const QFontMetrics metrics(font());
    QString flat = m_text;
    // Newlines become spaces, so the only breaks are the ones the layout chooses.
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font());
    layout.beginLayout();
    QStringList shown;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With m_maxLines 3, the first two lines are taken as laid out, and the third gets all the
        // remaining text, elided to the width.
        if (shown.size() == m_maxLines - 1) {
            // The last line takes the rest, cut.
            shown << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space the layout leaves at the end of a wrapped line.
        shown << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    *lines = int(shown.size());
    return shown.join(u'\n');
}

int ClampedLabel::heightForWidth(int width) const
{
    int lines = 0;
    clampedTo(width - contentsMargins().left() - contentsMargins().right(), &lines);
    // At least one line is counted, even for empty text: 2 lines at a line spacing of 18 with no
    // margins give 36.
    return std::max(1, lines) * QFontMetrics(font()).lineSpacing() + contentsMargins().top()
        + contentsMargins().bottom();
}

QSize ClampedLabel::sizeHint() const
{
    // Before the label has a width, the height is computed for 200 pixels.
    return QSize(200, heightForWidth(width() > 0 ? width() : 200));
}

QSize ClampedLabel::minimumSizeHint() const
{
    return QSize(40, QFontMetrics(font()).lineSpacing());
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    int lines = 0;
    const QString shown = clampedTo(contentsRect().width(), &lines);
    // setText runs only when the clamped text differs, so a resize that changes nothing causes no
    // further update.
    if (shown != text())
        setText(shown);
}

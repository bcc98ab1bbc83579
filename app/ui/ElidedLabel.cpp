/*
 * Keeps the full text in m_text and shows a right-elided copy of it, recomputed from the current
 * width on every resize and text change; the accessible name always carries the full text.
 */
#include "ElidedLabel.h"

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_text(text)
{
    // Names shown here come from the network: never markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    setText(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout shrink the label to nothing, so it elides instead of pushing its
    // neighbours aside; the height stays QLabel's own.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    if (shown != text())
        setText(shown);
}

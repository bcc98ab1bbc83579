#include "Labels.h"

#include <QLabel>

namespace ui {

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    label->setForegroundRole(QPalette::WindowText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Rich text whose only content is the escaped characters; white-space:pre keeps blanks as typed.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace ui

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Labels and tooltips for the screens. Much of what they show comes from devices on the network
// (appliance names, host names, page titles), so text is always plain: a name such as
// "<h1>BIG</h1>" is drawn as those characters, never as markup.
namespace ui {

// A plain-text label in the given font and colour.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);

// Sets the colour a label draws its text in. Inside a button a label would otherwise take the
// button's text role and ignore it.
void setTextColour(QLabel *label, const QColor &colour);

// Tooltips decide for themselves whether a text is rich: this form always shows the characters.
QString plainToolTip(const QString &text);

} // namespace ui

#pragma once

#include "services/status/StatusTexts.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The status screen's colours for what a value means, and its small shared pieces of text.
namespace statuslook {

inline const QColor kRed{0xFF, 0x52, 0x52};
inline const QColor kOrange{0xFF, 0xAB, 0x40};
inline const QColor kGreen{0x69, 0xF0, 0xAE};

QColor gaugeColour(statustexts::Level level);
QColor serviceColour(statustexts::ServiceState state);

// A panel's heading: small bold upper-case text with wide letter spacing, white at 55 %.
QLabel *sectionTitle(const QString &text, QWidget *parent);
// A small pill-shaped label; its text is plain and cut with an ellipsis past maxWidth.
QLabel *chip(QWidget *parent);
void setChipText(QLabel *chip, const QString &text);

} // namespace statuslook

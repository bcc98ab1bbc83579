#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>

class QApplication;

// The app's dark theme: colours that carry meaning across screens, the font and the style sheet.
namespace theme {

inline const QColor kAccent{0x38, 0xBD, 0xF8};           // 0xFF38BDF8
inline const QColor kSecondAccent{0x7C, 0x3A, 0xED};     // 0xFF7C3AED
inline const QColor kText{0xF8, 0xFA, 0xFC};             // 0xFFF8FAFC
inline const QColor kPanel{0x0E, 0x11, 0x1A, 0xEB};      // 0xEB0E111A: panels, dialogs, snack messages
inline const QColor kPinkGlow{0xDB, 0x27, 0x77};

// White at the given opacity (0..1), the way secondary texts and borders are drawn.
QColor white(double opacity);

// "SF Pro Text", falling back to the system's sans-serif.
QFont font(double pointSize = -1, int weight = -1);

// A font sized in logical pixels, the unit the screens are laid out in.
QFont fontPx(double pixels, int weight = -1);

// The app logo, decoded once.
const QPixmap &logo();

void apply(QApplication &app);

} // namespace theme

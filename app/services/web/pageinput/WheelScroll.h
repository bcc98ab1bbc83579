#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>
#include <QUrl>

// Mouse-wheel and touchpad scrolling of the hosted page, done by the app: the element under the
// pointer that can scroll in the wheel's direction takes the whole delta.
namespace pageinput {

// What a wheel notch scrolls at one line per notch: Qt's scroll areas step 20 pixels a line, and
// turn QApplication::wheelScrollLines() lines a notch (3 unless the desktop says otherwise).
inline constexpr qreal kPixelsPerLine = 20;
// QWheelEvent's angle for one notch (15 degrees, in eighths of a degree).
inline constexpr int kAnglePerNotch = 120;

// How far the page scrolls, in pixels, positive right and down: the device's own pixels when it
// gives them (a touchpad), else the wheel's angle turned into lines as Qt's scroll areas do.
// horizontal: the wheel's vertical turn scrolls sideways instead (Shift held, as in a browser), for
// a turn without a sideways part.
QPointF wheelScrollDelta(QPoint pixelDelta, QPoint angleDelta, int linesPerNotch, bool horizontal = false);

// The scroll script: walks up from the element at viewport point at (CSS pixels) to the first
// element whose overflow is auto or scroll and that has room to scroll in a direction the delta
// moves, and scrolls it by delta (all of it, even at its end); the document when there is none.
// Does nothing on another origin. Non-finite numbers count as 0.
QString scrollScript(QPointF at, QPointF delta, const QUrl &appliance);

} // namespace pageinput

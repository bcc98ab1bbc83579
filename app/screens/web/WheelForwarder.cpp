/*
 * Filters input on the page's view. Pointer moves and hovers record the pointer's position in page
 * coordinates. A wheel turn over the appliance's document is consumed and replayed as a scroll
 * script at that point, with its delta divided by zoom().
 */
#include "WheelForwarder.h"

#include "services/web/pageinput/WheelScroll.h"

#include <QApplication>
#include <QWheelEvent>

WheelForwarder::WheelForwarder(QWebEngineView *view, const QUrl &appliance, QObject *parent)
    : PageInputFilter(view, appliance, parent)
{
}

bool WheelForwarder::filterPageEvent(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        m_pointer = toPage(target, static_cast<QSinglePointEvent *>(event)->position());
        return false;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        m_pointer = toPage(target, wheel->position());
        if (!onAppliance())
            return false;
        // Ctrl+wheel scrolls too: the app has no zoom, and the engine's must not change the page.
        const QPointF delta =
            pageinput::wheelScrollDelta(wheel->pixelDelta(), wheel->angleDelta(), QApplication::wheelScrollLines(),
                                        wheel->modifiers().testFlag(Qt::ShiftModifier))
            / zoom();
        wheel->accept();
        if (!delta.isNull())
            run(pageinput::scrollScript(m_pointer, delta, appliance()));
        // The event is swallowed even when the delta is null, so the engine never scrolls by
        // itself here either.
        return true;
    }
    default: return false;
    }
}

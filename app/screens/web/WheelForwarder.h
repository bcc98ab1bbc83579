#pragma once

#include "PageInputFilter.h"

#include <QPointF>

// Mouse-wheel and touchpad scrolling over the appliance's pages, done by the app: the element
// under the pointer that can scroll in the wheel's direction takes the whole turn, and the engine
// never sees the wheel event, so a notch scrolls exactly one thing once. The page's own wheel
// listeners hear nothing of it.
//
// Over another site's document the wheel stays with the engine, which scrolls as any browser does.
class WheelForwarder : public PageInputFilter {
    Q_OBJECT
public:
    WheelForwarder(QWebEngineView *view, const QUrl &appliance, QObject *parent = nullptr);

    // The last pointer position over the page, in CSS pixels of its viewport.
    QPointF pointer() const { return m_pointer; }

protected:
    bool filterPageEvent(QWidget *target, QEvent *event) override;

private:
    QPointF m_pointer;
};

#include "PageInputFilter.h"

#include "ApplianceScript.h"

#include "services/web/bridge/PageOrigin.h"

#include <QChildEvent>
#include <QWebEnginePage>
#include <QWebEngineView>

PageInputFilter::PageInputFilter(QWebEngineView *view, const QUrl &appliance, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_appliance(appliance)
{
    view->installEventFilter(this);
    for (QObject *child : view->children())
        watch(child);
}

void PageInputFilter::watch(QObject *child)
{
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool PageInputFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_view || !watched->isWidgetType())
        return false;
    // The engine makes the widget that takes the page's input when a render process starts.
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent *>(event)->child());
        return false;
    }
    // Only the page itself: a pop-up the engine opens in the view (a select's list) scrolls on its own.
    if (watched != m_view && watched != m_view->focusProxy())
        return false;
    return filterPageEvent(static_cast<QWidget *>(watched), event);
}

bool PageInputFilter::onAppliance() const
{
    return m_view && m_view->page() && bridge::sameOrigin(m_appliance, m_view->page()->url());
}

qreal PageInputFilter::zoom() const
{
    const qreal factor = m_view && m_view->page() ? m_view->page()->zoomFactor() : 1.0;
    return factor > 0 ? factor : 1.0;
}

QPointF PageInputFilter::toPage(QWidget *target, QPointF position) const
{
    const QPointF inView = target == m_view.data() ? position : target->mapTo(m_view, position);
    return inView / zoom();
}

void PageInputFilter::run(const QString &script) const
{
    if (m_view)
        appliancescript::startOnAppliance(m_view->page(), m_appliance, script);
}

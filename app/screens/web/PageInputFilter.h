#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

// Input over the hosted page that the app handles itself, before the engine sees it. Watches the
// view and the widget inside it that renders the page and receives its input (the view's focus
// proxy), also when the engine puts a new one there after a render process restart.
class PageInputFilter : public QObject {
    Q_OBJECT
public:
    PageInputFilter(QWebEngineView *view, const QUrl &appliance, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) final;
    // An event for target (the view or a widget in it); true when it was handled and the engine
    // must not see it.
    virtual bool filterPageEvent(QWidget *target, QEvent *event) = 0;

    QWebEngineView *view() const { return m_view; }
    const QUrl &appliance() const { return m_appliance; }
    // The view shows a document on the appliance's origin: only such a document gets our scripts.
    bool onAppliance() const;
    // The page's zoom (1 unless something set one).
    qreal zoom() const;
    // A position in target's coordinates, in CSS pixels of the page's viewport.
    QPointF toPage(QWidget *target, QPointF position) const;
    // Starts a script in the page's own world, on the appliance's document only, not waiting for it.
    void run(const QString &script) const;

private:
    void watch(QObject *child);

    QPointer<QWebEngineView> m_view;
    const QUrl m_appliance;
};

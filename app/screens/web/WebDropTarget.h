#pragma once

#include "PageInputFilter.h"

#include "services/web/pageinput/DroppedFiles.h"

#include <QPoint>
#include <QStringList>

#include <QCoroTask>

class QDropEvent;

// Files dragged from the desktop onto the hosted page: the app takes such a drag, tells the page
// where it is (window.ovNativeDragOver, ovNativeDragEnd) and hands the dropped files over in base64
// (window.ovNativeDrop), all within DropLimits. A drag that carries no local files (text, a link,
// the page's own drag) stays with the engine, and so does every drag that starts in this app.
//
// Only a document on the appliance's origin hears of the drag; over any other the drag is refused,
// so files never reach another site, not even through the engine.
class WebDropTarget : public PageInputFilter {
    Q_OBJECT
public:
    WebDropTarget(QWebEngineView *view, const QUrl &appliance, QObject *parent = nullptr);

    void setLimits(const pageinput::DropLimits &limits) { m_limits = limits; }
    const pageinput::DropLimits &limits() const { return m_limits; }
    // A drop's files are being read; another drop is refused meanwhile.
    bool isReading() const { return m_reading; }

signals:
    // A drop was dealt with: files is how many the page was handed (0: no script ran, or the
    // document was not the appliance's by then).
    void dropFinished(int files);

protected:
    bool filterPageEvent(QWidget *target, QEvent *event) override;

private:
    enum class Drag { None, Taken, Refused };

    // The dropped local files of a drag from outside this app, in the order given; empty otherwise.
    static QStringList localFiles(const QDropEvent *event);
    QCoro::Task<> deliver(QStringList paths, QPoint at);

    pageinput::DropLimits m_limits;
    Drag m_drag = Drag::None;
    bool m_reading = false;
};

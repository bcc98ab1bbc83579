#include "WebDropTarget.h"

#include "ApplianceScript.h"
#include "FileHandOver.h"

#include "screens/LockGate.h"
#include "services/Log.h"
#include "services/web/pageinput/DropScripts.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {
QPoint whole(QPointF point)
{
    return QPoint(qRound(point.x()), qRound(point.y()));
}
} // namespace

WebDropTarget::WebDropTarget(QWebEngineView *view, const QUrl &appliance, QObject *parent)
    : PageInputFilter(view, appliance, parent)
{
}

QStringList WebDropTarget::localFiles(const QDropEvent *event)
{
    QStringList paths;
    // A drag this app started (the page's own) has a source; one from the desktop has none. A file the
    // app hands to the page itself goes to the engine as it is.
    if (event->source() || !event->mimeData() || !event->mimeData()->hasUrls()
        || filehandover::isHandOver(event->mimeData()))
        return paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool WebDropTarget::filterPageEvent(QWidget *target, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (localFiles(move).isEmpty()) {
            m_drag = Drag::None;
            return false;
        }
        if (event->type() == QEvent::DragEnter || m_drag == Drag::None)
            m_drag = onAppliance() && !m_reading ? Drag::Taken : Drag::Refused;
        if (m_drag == Drag::Refused) {
            move->ignore();
            return true;
        }
        move->setDropAction(Qt::CopyAction);
        move->accept();
        // Entering is a position too: Qt follows it with a move at the same place, which reports it.
        if (event->type() == QEvent::DragMove && onAppliance())
            run(pageinput::dragOverScript(whole(toPage(target, move->position())), appliance()));
        return true;
    }
    case QEvent::DragLeave: {
        const Drag drag = std::exchange(m_drag, Drag::None);
        if (drag == Drag::None)
            return false;
        if (drag == Drag::Taken && onAppliance())
            run(pageinput::dragEndScript(appliance()));
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList paths = localFiles(drop);
        const Drag drag = std::exchange(m_drag, Drag::None);
        if (paths.isEmpty())
            return false;
        if (drag == Drag::Refused || m_reading || !onAppliance()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        deliver(std::move(paths), whole(toPage(target, drop->position())));
        return true;
    }
    default: return false;
    }
}

QCoro::Task<> WebDropTarget::deliver(QStringList paths, QPoint at)
{
    QPointer self(this);
    m_reading = true;
    const QPointer<QObject> owner(this);
    QList<pageinput::DroppedFile> files = co_await pageinput::readDroppedFiles(paths, m_limits, owner);
    if (!self)
        co_return;
    const int count = int(files.size());
    if (count == 0) {
        // Nothing to hand over: the page hears neither a drop nor the end of the drag.
        m_reading = false;
        emit dropFinished(0);
        co_return;
    }
    // Tens of megabytes of JSON: built off the GUI thread as well.
    QFuture<QString> job = QtConcurrent::run(pageinput::dropScript, at, std::move(files), appliance());
    QString script = co_await job;
    if (!self)
        co_return;
    m_reading = false;
    // Files read while the lock went up are not handed to a page nobody can see, and never to
    // another site the view has moved on to.
    if (!LockGate::unlocked().value() || !onAppliance()) {
        applog::line(QStringLiteral("drop: %1 files not handed over, the page is locked or elsewhere").arg(count));
        emit dropFinished(0);
        co_return;
    }
    const QPointer<QWebEnginePage> page = view()->page();
    const QUrl target = appliance();
    const bridge::GuardedRun handed = co_await appliancescript::runOnAppliance(page, target, std::move(script));
    if (!self)
        co_return;
    emit dropFinished(handed.ran && handed.value.toBool() ? count : 0);
}

/*
 * Hands a local file to the web view by simulating a drag and drop onto the widget that the view
 * forwards focus to. dropOnView sends enter, move and drop events in that order, with a marker
 * format added to the dragged data. isHandOver checks for that marker, so these drops can be told
 * apart from ones that lack it. Each event is sent synchronously, so the mime data on the stack
 * outlives all three.
 */
#include "FileHandOver.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWebEngineView>

namespace filehandover {

bool isHandOver(const QMimeData *data)
{
    return data && data->hasFormat(QString::fromLatin1(kMarkerFormat));
}

bool dropOnView(QWebEngineView *view, const QString &path)
{
    QWidget *target = view ? view->focusProxy() : nullptr;
    // With no view, no focus proxy or a hidden target, no events are sent.
    if (!target || !target->isVisible())
        return false;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // isHandOver checks only that this format is present, not its value.
    data.setData(QString::fromLatin1(kMarkerFormat), QByteArray("1"));
    // All three events land at the centre of the target.
    const QPointF middle = QRectF(target->rect()).center();
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // If the page refuses the drag on entry, no move or drop is sent.
    if (!enter.isAccepted())
        return false;
    // The engine waits here for the page's answer to the drag (a nested turn of its own, bounded).
    QDragMoveEvent move(middle.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The result is whether the page accepted the drop itself.
    return drop.isAccepted();
}

} // namespace filehandover

/*
 * A list view that turns mouse, keyboard and context-menu input into two signals, trackTapped and
 * downloadTapped, each carrying the model row. A press remembers its row and the release decides,
 * using TrackDelegate::downloadRect on the row's rectangle to tell the download control from the
 * rest of the row. A FramePacer on the viewport advances the angle passed to the delegate set
 * through setTrackDelegate. The optional DownloadText callback feeds both the context-menu entry
 * and the control's tooltip.
 */
#include "TrackListView.h"

#include "TrackDelegate.h"
#include "ui/FramePacer.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

TrackListView::TrackListView(QWidget *parent)
    : QListView(parent)
    , m_pacer(new FramePacer(viewport()))
{
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover);
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; outline: none; }"
        " QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 32px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    connect(m_pacer, &FramePacer::advanced, this, [this](std::chrono::milliseconds elapsed) {
        // Half a degree per elapsed millisecond, a full turn every 720 ms: a 16 ms frame adds 8°,
        // wrapped below 360.
        m_angle = std::fmod(m_angle + double(elapsed.count()) * 0.5, 360.0);
        if (m_delegate)
            m_delegate->setSpinAngle(m_angle);
    });
}

void TrackListView::setTrackDelegate(TrackDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
}

void TrackListView::setSpinning(bool spinning)
{
    // Repeating the same value neither restarts nor stops the pacer again.
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    if (spinning)
        m_pacer->start();
    else
        m_pacer->stop();
}

void TrackListView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void TrackListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base handler runs first so the selection and current index update. A release on a
    // different row from the press, or with a button other than the left, is not a tap.
    QListView::mouseReleaseEvent(event);
    // A tap: pressed and released on the same row.
    if (event->button() != Qt::LeftButton || !index.isValid() || index != m_pressed)
        return;
    m_pressed = QPersistentModelIndex();
    if (TrackDelegate::downloadRect(visualRect(index)).contains(event->position().toPoint()))
        emit downloadTapped(index.row());
    else
        emit trackTapped(index.row());
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second tap is another tap, not an edit.
    mousePressEvent(event);
}

void TrackListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit trackTapped(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void TrackListView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the mouse, the menu is for the row under the pointer; from the keyboard, it is for the
    // current row. If there is no such row, no menu opens.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    const int row = index.row();
    QMenu menu(this);
    menu.setAccessibleName(index.data(Qt::DisplayRole).toString());
    menu.addAction(QStringLiteral("Play"), this, [this, row] { emit trackTapped(row); });
    const QString download = m_downloadText ? m_downloadText(row) : QString();
    // The download entry appears only when a callback is set and it returns text for the row.
    if (!download.isEmpty())
        menu.addAction(download, this, [this, row] { emit downloadTapped(row); });
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                  : viewport()->mapToGlobal(visualRect(index).center());
    menu.exec(at);
}

bool TrackListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text =
            index.isValid() && m_downloadText && TrackDelegate::downloadRect(visualRect(index)).contains(help->pos())
            ? m_downloadText(index.row())
            : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Returning true consumes every tooltip event, so rows show a tooltip only over the
        // download control.
        return true;
    }
    return QListView::viewportEvent(event);
}

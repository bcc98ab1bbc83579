/*
 * Shows one OvImage in a view that the user zooms between 1× and kMaxZoom and pans, and turns a
 * sideways drag at fitted size into a swipe signal. The state is the zoom factor and m_offset, the
 * zoomed box's centre relative to the view's centre. Every input path changes these two values,
 * clamped keeps the box covering the view, and place sets the image's geometry from them. Until
 * setImage is first called there is no image and place does nothing.
 */
#include "ZoomView.h"

#include "ui/OvImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
// Each + or - press multiplies or divides the zoom by this, so four presses from 1 reach about
// 2.44.
constexpr qreal kStep = 1.25; // one + or - key
constexpr qreal kDoubleClickZoom = 2.5;
// Pixels one arrow press pans while zoomed.
constexpr int kPanKeyPx = 48;
} // namespace

ZoomView::ZoomView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void ZoomView::setImage(const OrvaneServer &server, const QString &path)
{
    // A new image always starts fitted and centred.
    m_zoom = 1.0;
    m_offset = {};
    // The OvImage child is made once and reused; later images only change its source.
    if (!m_image) {
        OvImageOptions options;
        options.fit = OvImageFit::Contain;
        options.quality = OvImageQuality::Medium;
        options.showLoading = true;
        m_image = new OvImage(server, path, options, this);
        m_image->setObjectName(QStringLiteral("viewerImage"));
        // The view takes the input: the image only draws.
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image->show();
    } else {
        m_image->setSource(server, path);
    }
    place();
}

void ZoomView::setZoom(qreal zoom, QPointF anchor)
{
    // Clamped first, so zooming below fitted size or past kMaxZoom stops at the bound. When the
    // clamped value is unchanged, nothing else is touched.
    zoom = std::clamp(zoom, 1.0, kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    // The point under the anchor stays under it: scale its distance from the box's centre.
    const QPointF centre = QPointF(rect().center()) + m_offset;
    const QPointF fromCentre = anchor - centre;
    // Example: at zoom 1 with no offset, an anchor 100 px left of centre zoomed to 2 gives an
    // offset of +100. The box's centre moves right by 100, and the anchored point, now 200 px left
    // of that centre, stays under the anchor.
    m_offset = anchor - fromCentre * (zoom / m_zoom) - QPointF(rect().center());
    m_zoom = zoom;
    m_offset = clamped(m_offset);
    setCursor(m_zoom > 1.0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
    place();
}

QPointF ZoomView::clamped(QPointF offset) const
{
    // A zoomed image may be moved until its edge meets the view's; at fitted size it stays centred.
    const qreal spareX = (width() * m_zoom - width()) / 2;
    const qreal spareY = (height() * m_zoom - height()) / 2;
    return {std::clamp(offset.x(), -spareX, spareX), std::clamp(offset.y(), -spareY, spareY)};
}

void ZoomView::place()
{
    if (!m_image)
        return;
    // The box is the view's size times the zoom; the OvImage was made with Contain fit and fits
    // the picture inside that box.
    const QSizeF box = QSizeF(size()) * m_zoom;
    const QPointF topLeft = QPointF(rect().center()) + m_offset - QPointF(box.width() / 2, box.height() / 2);
    m_image->setGeometry(QRectF(topLeft, box).toRect());
}

bool ZoomView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture value is a relative change: 0.1 turns zoom 2 into 2.2, anchored where
            // the fingers are.
            setZoom(m_zoom * (1.0 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can shrink the spare room, so the offset is clamped again before placing.
    m_offset = clamped(m_offset);
    place();
}

void ZoomView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal scroll has no y delta and is left unhandled.
    if (delta == 0) {
        event->ignore();
        return;
    }
    // A usual wheel notch reports 120, and 1.0015^120 is about 1.2, so each notch zooms in about
    // 20 % towards the cursor. Negative deltas zoom out the same way.
    setZoom(m_zoom * std::pow(1.0015, delta), event->position());
    event->accept();
}

void ZoomView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press position and the offset at the press are kept, so each move is measured from the
    // press and not from the last move.
    m_dragging = true;
    m_pressAt = event->position();
    m_pressOffset = m_offset;
    if (m_zoom > 1.0)
        setCursor(Qt::ClosedHandCursor);
}

void ZoomView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF moved = event->position() - m_pressAt;
    // While zoomed the drag pans, kept within the clamped range.
    if (m_zoom > 1.0)
        m_offset = clamped(m_pressOffset + moved);
    else
        m_offset = QPointF(moved.x(), 0); // the image follows the finger; it snaps back or changes on release
    place();
}

void ZoomView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const QPointF moved = event->position() - m_pressAt;
    // A drag while zoomed was a pan; it never counts as a swipe.
    if (m_zoom > 1.0) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    m_offset = {};
    place();
    // Example: a release 80 px left of the press and 20 px down swipes to the next image (+1). A
    // drag of 50 px left, or one more vertical than horizontal, only snaps back.
    if (std::abs(moved.x()) >= kSwipePx && std::abs(moved.x()) > std::abs(moved.y()))
        emit swiped(moved.x() < 0 ? 1 : -1);
}

void ZoomView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double-click toggles between fitted and 2.5×, zooming about the clicked point.
    setZoom(m_zoom > 1.0 ? 1.0 : kDoubleClickZoom, event->position());
}

void ZoomView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // Equal is accepted as well as Plus, since on many keyboards Plus needs Shift on the same key.
    case Qt::Key_Equal: setZoom(m_zoom * kStep); return;
    case Qt::Key_Minus: setZoom(m_zoom / kStep); return;
    case Qt::Key_0: setZoom(1.0); return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_zoom > 1.0) {
            // The image moves against the arrow: Left adds to the offset, which shifts the box
            // right and shows more of the image's left side.
            const int dx = event->key() == Qt::Key_Left ? kPanKeyPx : event->key() == Qt::Key_Right ? -kPanKeyPx : 0;
            const int dy = event->key() == Qt::Key_Up ? kPanKeyPx : event->key() == Qt::Key_Down ? -kPanKeyPx : 0;
            m_offset = clamped(m_offset + QPointF(dx, dy));
            place();
            return;
        }
        break;
    default: break;
    }
    // At fitted size Left and Right go to the viewer, which steps through the images.
    QWidget::keyPressEvent(event);
}

void ZoomView::paintEvent(QPaintEvent *)
{
    // Only a focus frame is drawn; the image is a child widget that paints itself.
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setPen(QPen(QColor(0x38, 0xBD, 0xF8, 160), 2));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

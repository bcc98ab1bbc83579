#pragma once

#include "models/OrvaneServer.h"

#include <QPointF>
#include <QWidget>

class OvImage;

// One image shown whole, which the user zooms (wheel, pinch, double-click, + and -) and pans (drag,
// arrow keys while zoomed). At its fitted size a horizontal drag is a swipe to the previous or next image.
class ZoomView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 6.0;
    // How far a drag must go sideways before it counts as a swipe.
    static constexpr int kSwipePx = 60;

    explicit ZoomView(QWidget *parent = nullptr);

    // Shows another image, fitted again.
    void setImage(const OrvaneServer &server, const QString &path);
    OvImage *image() const { return m_image; }
    qreal zoom() const { return m_zoom; }
    // Zooms keeping the point `anchor` (in this widget) where it is.
    void setZoom(qreal zoom, QPointF anchor);
    void setZoom(qreal zoom) { setZoom(zoom, rect().center()); }
    QPointF offset() const { return m_offset; }

signals:
    // +1: on to the next image; -1: back to the previous one.
    void swiped(int step);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QPointF clamped(QPointF offset) const;

    OvImage *m_image = nullptr;
    qreal m_zoom = 1.0;
    QPointF m_offset; // of the zoomed box's centre from the view's centre
    QPointF m_pressAt;
    QPointF m_pressOffset;
    bool m_dragging = false;
};

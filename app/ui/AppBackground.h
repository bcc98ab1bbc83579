#pragma once

#include <QPixmap>
#include <QWidget>

// The backdrop of every native screen: a near-black diagonal gradient with three faint glows
// (sky blue top left, violet top right, pink bottom middle). Children are laid out on top.
class AppBackground : public QWidget {
    Q_OBJECT
public:
    explicit AppBackground(QWidget *parent = nullptr);

    static void paintBackdrop(QPainter &painter, const QRectF &area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The backdrop at the widget's size, drawn once per size: translucent children (a scrolling
    // grid) have it painted again under them on every frame, and a copy costs far less than the
    // four gradients over the same area.
    QPixmap m_backdrop;
};

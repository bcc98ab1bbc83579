#pragma once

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
};

#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress ring: a turning arc. It only animates while it is visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int diameter, const QColor &colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_colour;
    QTimer m_tick;
    int m_angle = 0;
};

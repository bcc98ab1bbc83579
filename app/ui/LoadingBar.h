#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// A thin indeterminate progress bar: a segment that sweeps across a transparent track. It only
// animates while it is visible.
class LoadingBar : public QWidget {
    Q_OBJECT
public:
    explicit LoadingBar(const QColor &colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_colour;
    QVariantAnimation m_sweep;
};

#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QWidget>

class QPainter;

// The frosted card of the app: corner radius 22, a faint white diagonal fill, a thin white border
// and a soft drop shadow. Over the app's smooth backdrop the 18-pixel blur of what lies behind
// is indistinguishable from the fill, so the panel paints the fill directly.
namespace glass {
inline constexpr double kRadius = 22.0;
inline constexpr double kBlur = 18.0;
// Room the drop shadow needs around a panel (offset 12 down, blur 24).
inline constexpr QMargins kShadowMargins{12, 8, 12, 20};

void paintPanel(QPainter &painter, const QRectF &panel, bool pressed = false, bool hovered = false);
} // namespace glass

// A panel without a tap action; lay its content out with setLayout().
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    explicit GlassPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A panel whose whole surface is one button (pressable and named for assistive technology).
class GlassCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlassCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// A small line chart of a percent series: one open polyline, 0 % at the bottom and 100 % at the top,
// first value at the left edge and last at the right; nothing with fewer than four values.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{60, 22};
    static constexpr double kStroke = 1.4;

    explicit Sparkline(QWidget *parent = nullptr);

    void setSeries(const QList<double> &series, const QColor &colour);
    const QList<double> &series() const { return m_series; }
    QColor colour() const { return m_colour; }
    // The points of the line in a box of the given size (empty below four values).
    static QList<QPointF> points(const QList<double> &series, const QSizeF &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_series;
    QColor m_colour;
};

#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class Sparkline;

// One gauge: its label, a bar filled to the percent in the colour of its threshold, an optional detail
// line under the bar, the history line, and the rounded percent.
class GaugeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 70;
    static constexpr int kPercentWidth = 52;

    explicit GaugeRow(const QString &label, QWidget *parent = nullptr);

    // Updates the row in place.
    void setValue(double percent, const QList<double> &history, const std::optional<QString> &detail);

    double fraction() const;
    QColor colour() const;
    QString percentText() const;
    QString detailText() const;
    const Sparkline *sparkline() const { return m_sparkline; }

private:
    class Bar;
    QString m_label;
    Bar *m_bar;
    QLabel *m_detail;
    Sparkline *m_sparkline;
    QLabel *m_percent;
};

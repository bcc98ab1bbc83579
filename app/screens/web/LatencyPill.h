#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// The connection's latency as a small pill: a glowing dot in the colour of its speed and the
// milliseconds, or "offline".
class LatencyPill : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor dot;
        QString text;
    };
    // Under 40 ms green, under 120 orange, otherwise (and offline) red.
    static Look lookFor(std::optional<int> latencyMs);

    explicit LatencyPill(QWidget *parent = nullptr);

    void setLatency(std::optional<int> latencyMs);
    const Look &look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

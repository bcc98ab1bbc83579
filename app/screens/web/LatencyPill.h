#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// The connection's latency as a small pill: a glowing dot in the colour of its speed and the
// milliseconds, or a word when there is no connection.
class LatencyPill : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor dot;
        QString text;
    };
    // Where the colours change and what they are: below fastBelowMs fast, below slowFromMs medium,
    // otherwise (and with no connection) slow.
    struct Scale {
        int fastBelowMs;
        int slowFromMs;
        QColor fast;
        QColor medium;
        QColor slow;
        QString offline;
    };
    // The web shell's: under 40 ms green, under 120 orange, otherwise (and offline) red.
    static const Scale kShellScale;
    // The music player's: under 50 ms green, under 150 yellow, otherwise red; "—" with no connection.
    static const Scale kMusicScale;

    static Look lookFor(std::optional<int> latencyMs, const Scale &scale = kShellScale);

    explicit LatencyPill(QWidget *parent = nullptr, const Scale &scale = kShellScale);

    void setLatency(std::optional<int> latencyMs);
    const Look &look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Scale m_scale;
    Look m_look;
};

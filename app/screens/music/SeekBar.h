#pragma once

#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QSlider;

// The played time, a slider over the track and its length. The slider moves the playback only once
// the player knows the length; before that it is disabled and both times read "0:00".
class SeekBar : public QWidget {
    Q_OBJECT
public:
    explicit SeekBar(QWidget *parent = nullptr);

    void showTimes(std::optional<std::chrono::milliseconds> duration, std::chrono::milliseconds position);

    QSlider *slider() const { return m_slider; }
    QString positionText() const;
    QString durationText() const;

signals:
    void seekRequested(std::chrono::milliseconds position);

private:
    QLabel *m_position;
    QLabel *m_duration;
    QSlider *m_slider;
    bool m_settingValue = false;
};

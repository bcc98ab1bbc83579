#pragma once

#include <QWidget>

class QPushButton;

// The top bar's sign that the microphone is recording for the page: a red dot, "Recording", and a
// Stop control that ends the take unused. Hidden while nothing records.
class RecordingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit RecordingIndicator(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QPushButton *stopButton() const { return m_stop; }

signals:
    void activeChanged(bool active);
    // The user pressed Stop.
    void stopRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_stop;
    bool m_active = false;
};

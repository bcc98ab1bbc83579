#pragma once

#include "ui/AlertDialog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

// The page's alerts, one dialog at a time: an alert that arrives while one is open waits for it to
// close, up to kMaxWaiting of them; more are dropped, and one log line says how many once the waiting
// ones have all been shown (or the screen goes). A page calling alert() in a loop gets one dialog
// and a window that still answers.
class PageAlerts : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaiting = 20;

    // screen: where the dialogs open; they go with it.
    explicit PageAlerts(QWidget *screen);
    ~PageAlerts() override;

    void show(const QString &text);

    // The dialog open now, if any.
    AlertDialog *current() const { return m_open; }
    int waitingCount() const { return int(m_waiting.size()); }
    // Dropped since the last log line.
    int droppedUnreported() const { return m_dropped; }

private:
    void open(const QString &text);
    void openNext();
    void report();

    QWidget *m_screen;
    QPointer<AlertDialog> m_open;
    QStringList m_waiting;
    int m_dropped = 0;
};

/*
 * Shows page alerts one dialog at a time: show opens a dialog or queues the text, and each
 * dialog's finished signal opens the next one. report logs the dropped count once the queue
 * empties or the object is destroyed.
 */
#include "PageAlerts.h"

#include "services/Log.h"
#include "ui/AlertDialog.h"

#include <QWidget>

PageAlerts::PageAlerts(QWidget *screen)
    : QObject(screen)
    , m_screen(screen)
{
}

PageAlerts::~PageAlerts()
{
    report();
}

void PageAlerts::show(const QString &text)
{
    if (!m_open) {
        open(text);
    } else if (m_waiting.size() < kMaxWaiting) {
        m_waiting.append(text);
    } else {
        ++m_dropped;
    }
}

void PageAlerts::open(const QString &text)
{
    m_open = AlertDialog::open(text, m_screen);
    // Closed by its button, Escape, or whatever closes a dialog: the next one may come.
    connect(m_open, &QDialog::finished, this, &PageAlerts::openNext);
}

void PageAlerts::openNext()
{
    m_open = nullptr;
    if (m_waiting.isEmpty())
        return;
    open(m_waiting.takeFirst());
    // The count is logged once the last waiting alert is open, and then it restarts from zero.
    if (m_waiting.isEmpty())
        report();
}

void PageAlerts::report()
{
    if (m_dropped == 0)
        return;
    applog::line(
        QStringLiteral("page alerts: %1 dropped while one was open (at most %2 wait)").arg(m_dropped).arg(kMaxWaiting));
    m_dropped = 0;
}

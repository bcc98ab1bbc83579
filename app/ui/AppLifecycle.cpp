/*
 * Turns window and session events into the paused, resumed and activeChanged signals of one
 * process-wide object. watch and watchWidget choose the window, and attach rewires the connections
 * to its current QWindow. For a widget, the event filter re-attaches whenever Qt replaces its
 * native window. Minimise and lock changes pass through LifecycleState, and apply emits a signal
 * only when a setter reports a change.
 */
#include "AppLifecycle.h"

#include <QEvent>

#include <QCoroTask>

AppLifecycle &AppLifecycle::instance()
{
    // Created on first use and never freed here, so it lives until the process ends.
    static AppLifecycle *lifecycle = new AppLifecycle;
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent)
{
}

void AppLifecycle::watch(QWindow *window)
{
    // Dropping the old widget's filter stops a later native-window change on it from re-attaching.
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = nullptr;
    attach(window);
}

void AppLifecycle::watchWidget(QWidget *window)
{
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = window;
    if (window)
        window->installEventFilter(this);
    attach(window ? window->windowHandle() : nullptr);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    // The widget's native window was replaced, so the connections move to the new QWindow.
    if (watched == m_widget && event->type() == QEvent::WinIdChange)
        attach(m_widget->windowHandle());
    return false;
}

void AppLifecycle::attach(QWindow *window)
{
    // Every connection from the old window to this object goes, so its signals no longer reach
    // here.
    if (m_window)
        m_window->disconnect(this);
    m_window = window;
    if (!window)
        return;
    connect(window, &QWindow::windowStateChanged, this,
            [this](Qt::WindowState state) { apply(m_state.setMinimised(state == Qt::WindowMinimized)); });
    connect(window, &QWindow::activeChanged, this, [this] {
        // m_active filters out repeats: the signal is emitted only on a real change.
        if (!m_window || m_window->isActive() == m_active)
            return;
        m_active = m_window->isActive();
        emit activeChanged(m_active);
    });
    // The current state is applied at once, so a window attached while already minimised pauses
    // straight away.
    apply(m_state.setMinimised(window->windowState() == Qt::WindowMinimized));
}

void AppLifecycle::setSessionLock(std::unique_ptr<platform::SessionLock> lock)
{
    m_lock = std::move(lock);
    if (!m_lock)
        return;
    connect(m_lock.get(), &platform::SessionLock::lockedChanged, this,
            [this](bool locked) { apply(m_state.setSessionLocked(locked)); });
    // A session that cannot tell simply never reports a lock.
    QCoro::connect(m_lock->start(), this, [](bool) {});
}

void AppLifecycle::apply(std::optional<LifecycleState::Change> change)
{
    if (!change)
        return;
    if (*change == LifecycleState::Change::Paused)
        emit paused();
    else
        emit resumed();
}

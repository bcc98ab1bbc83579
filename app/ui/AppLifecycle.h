#pragma once

#include "SessionLock.h"
#include "services/LifecycleState.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

// The app's lifecycle as the screens see it: paused() when the main window is minimised or the
// desktop session is locked, resumed() when that ends. Losing focus is not a pause (isActive()
// tells it apart). One per process; the program hands it the main window and the session lock.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle &instance();

    // Follows the window's minimised state and its activation.
    void watch(QWindow *window);
    // The same for a top-level widget, across every native window Qt gives it: the first showing of
    // a web view replaces the widget's QWindow, and a watched QWindow would be gone with it.
    void watchWidget(QWidget *window);
    // Follows the desktop session's lock (owned from now on); starts it without waiting.
    void setSessionLock(std::unique_ptr<platform::SessionLock> lock);

    bool isPaused() const { return m_state.paused(); }
    bool isActive() const { return m_active; }

signals:
    void paused();
    void resumed();
    void activeChanged(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AppLifecycle(QObject *parent = nullptr);
    void attach(QWindow *window);
    void apply(std::optional<LifecycleState::Change> change);

    LifecycleState m_state;
    QPointer<QWindow> m_window;
    QPointer<QWidget> m_widget;
    std::unique_ptr<platform::SessionLock> m_lock;
    bool m_active = false;
};

#pragma once

#include "services/ObservableFlag.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class LockCover;
class Navigator;

// The frame around the whole screen stack, and the app lock. It owns the process-wide "unlocked"
// flag that screens wait for before they show anything private; the flag starts true.
//
// With the lock switched on (PrefsService::loadAppLock()), the gate covers the window at start and
// again after each return from the background, and asks the system to verify the user. While
// covered, the screens keep running but are hidden (nothing of them is drawn or reachable for
// assistive tools), no input reaches them, and the cover holds the keyboard focus.
class LockGate : public QWidget {
    Q_OBJECT
public:
    explicit LockGate(Navigator *navigator, QWidget *parent = nullptr);
    ~LockGate() override;

    static ObservableFlag &unlocked();

    Navigator *navigator() const { return m_navigator; }
    LockCover *cover() const { return m_cover; }
    // The cover is shown.
    bool isLocked() const { return m_locked; }
    // The system's prompt is open.
    bool isVerifying() const { return m_verifying; }

    // Asks the user to prove who they are, unless a prompt is open already; success unlocks.
    // The Unlock button runs this.
    void verify();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> runVerification(QPointer<LockGate> self);
    void lock();
    void unlock();
    void relock();
    // A widget of this window or of a window opened from it.
    bool belongsHere(const QWidget *widget) const;
    bool onCover(const QWidget *widget) const;
    void keepFocusOnCover(QWidget *now);
    void announceChildren();

    Navigator *m_navigator;
    LockCover *m_cover;
    bool m_locked = false;
    bool m_verifying = false;
    bool m_wentToBackground = false;
    // Where the keyboard focus was before the cover took it.
    QPointer<QWidget> m_focusBefore;
    // The screens' own windows (an alert over the web shell), hidden while covered.
    QList<QPointer<QWidget>> m_hiddenWindows;
};

#include "LockGate.h"

#include "Platform.h"
#include "screens/LockCover.h"
#include "services/AppCover.h"
#include "services/Log.h"
#include "services/PrefsService.h"
#include "ui/AppLifecycle.h"
#include "ui/Navigator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

// The widget an event is meant for: a shortcut is delivered to its QShortcut, which sits in a widget.
QWidget *widgetOf(QObject *object)
{
    for (; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<QWidget *>(object);
    }
    return nullptr;
}

// What assistive tools see of the gate: while it is locked only the cover, so nothing of the
// screens under it can be read through the accessibility tree (a hidden widget would still be
// listed, only marked invisible).
class LockGateAccessible : public QAccessibleWidget {
public:
    explicit LockGateAccessible(LockGate *gate)
        : QAccessibleWidget(gate)
    {
    }

    int childCount() const override { return gate()->isLocked() ? 1 : QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (!gate()->isLocked())
            return QAccessibleWidget::child(index);
        return index == 0 ? QAccessible::queryAccessibleInterface(gate()->cover()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!gate()->isLocked())
            return QAccessibleWidget::indexOfChild(child);
        return child && child->object() == gate()->cover() ? 0 : -1;
    }

private:
    LockGate *gate() const { return static_cast<LockGate *>(widget()); }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LockGate") && object && object->isWidgetType())
        return new LockGateAccessible(static_cast<LockGate *>(object));
    return nullptr;
}

} // namespace

LockGate::LockGate(Navigator *navigator, QWidget *parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_cover(new LockCover(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("LockGate"));
    m_navigator->setParent(this);
    m_cover->hide();
    connect(m_cover, &LockCover::unlockRequested, this, &LockGate::verify);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusOnCover(now); });

    AppLifecycle &lifecycle = AppLifecycle::instance();
    connect(&lifecycle, &AppLifecycle::paused, this, [this] { m_wentToBackground = true; });
    connect(&lifecycle, &AppLifecycle::resumed, this, [this] {
        // Only a return from the background locks again; a resume on its own is not one.
        if (!m_wentToBackground)
            return;
        m_wentToBackground = false;
        relock();
    });

    if (PrefsService::loadAppLock()) {
        lock();
        verify();
    }
}

LockGate::~LockGate()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // Nothing is covered once the gate is gone.
    if (m_locked)
        AppCover::instance().set(false);
}

ObservableFlag &LockGate::unlocked()
{
    static ObservableFlag *flag = new ObservableFlag(true);
    return *flag;
}

void LockGate::verify()
{
    if (m_verifying)
        return;
    m_verifying = true;
    runVerification(this);
}

QCoro::Task<> LockGate::runVerification(QPointer<LockGate> self)
{
    platform::VerificationResult result;
    result.error = QStringLiteral("no user verification on this system");
    if (platform::UserVerifier *verifier = platform::userVerifier())
        result = co_await verifier->verify(platform::VerificationReason::Unlock);
    if (!self)
        co_return;
    self->m_verifying = false;
    switch (result.status) {
    case platform::VerificationStatus::Verified:
        if (self->m_locked)
            self->unlock();
        break;
    case platform::VerificationStatus::NotVerified: break;
    case platform::VerificationStatus::Error:
        // The cover stays and says nothing; the reason is for diagnostics only.
        applog::line(QStringLiteral("app lock: verification failed: %1").arg(result.error));
        break;
    }
}

void LockGate::lock()
{
    QWidget *focus = window()->focusWidget();
    m_focusBefore = focus && !onCover(focus) ? focus : nullptr;
    m_locked = true;
    // First of all: from here on notifications say nothing of the page and messages wait.
    AppCover::instance().set(true);
    // Before anything is hidden: from here on no input reaches the screens.
    qApp->installEventFilter(this);

    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
    m_cover->setFocus(Qt::OtherFocusReason);
    // Hidden, not destroyed: the screens keep running and keep their state.
    m_navigator->hide();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w != window() && w->isVisible() && belongsHere(w)) {
            w->hide();
            m_hiddenWindows.append(w);
        }
    }
    announceChildren();
    unlocked().set(false);
}

void LockGate::unlock()
{
    m_locked = false;
    qApp->removeEventFilter(this);

    m_navigator->show();
    QWidget *focus = m_focusBefore && m_focusBefore->isVisible() ? m_focusBefore.data() : m_navigator->top();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
    m_cover->hide();
    const QList<QPointer<QWidget>> windows = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget> &w : windows) {
        if (w)
            w->show();
    }
    announceChildren();
    // Messages that waited show now, over the screens shown again.
    AppCover::instance().set(false);
    unlocked().set(true);
}

void LockGate::relock()
{
    if (m_locked || !PrefsService::loadAppLock())
        return;
    lock();
    verify();
}

bool LockGate::belongsHere(const QWidget *widget) const
{
    const QWidget *ours = window();
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == ours)
            return true;
    }
    return false;
}

bool LockGate::onCover(const QWidget *widget) const
{
    return widget == m_cover || m_cover->isAncestorOf(widget);
}

void LockGate::keepFocusOnCover(QWidget *now)
{
    if (m_locked && now && !onCover(now) && belongsHere(now))
        m_cover->setFocus(Qt::OtherFocusReason);
}

bool LockGate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_locked)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A window a screen opens while covered (a page's alert) waits, unseen, for the unlock:
        // kept off the screen now, hidden once its showing is done.
        if (w->isWindow() && w != window() && belongsHere(w) && !m_hiddenWindows.contains(w)) {
            w->setAttribute(Qt::WA_DontShowOnScreen);
            m_hiddenWindows.append(w);
            QTimer::singleShot(0, w, [w, self = QPointer(this)] {
                w->hide();
                w->setAttribute(Qt::WA_DontShowOnScreen, false);
                // Unlocked in the meantime: it shows after all.
                if (!self || !self->m_locked)
                    w->show();
            });
        }
        return false;
    }
    if (!isInput(type))
        return false;
    QWidget *target = widgetOf(watched);
    return target && !onCover(target) && belongsHere(target);
}

void LockGate::announceChildren()
{
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void LockGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_navigator->setGeometry(rect());
    m_cover->setGeometry(rect());
}

#include "PopupAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// The popups shown now, in the order Qt keeps its top-level widgets.
QWidgetList shownPopups()
{
    QWidgetList popups;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->windowType() == Qt::Popup && w->isVisible())
            popups.append(w);
    }
    return popups;
}

// The application as Qt shows it, followed by the popups that are shown.
class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopups().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QWidgetList popups = shownPopups();
        const int popup = index - windows;
        return popup < popups.size() ? QAccessible::queryAccessibleInterface(popups.at(popup)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child->object() && child->object()->isWidgetType()) {
            const int popup = int(shownPopups().indexOf(static_cast<QWidget *>(child->object())));
            if (popup >= 0)
                return QAccessibleApplication::childCount() + popup;
        }
        return QAccessibleApplication::indexOfChild(child);
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (object && object == qApp && (className == QLatin1String("QApplication")))
        return new ApplicationAccessible;
    return nullptr;
}

// Tells assistive tools that the application's children changed when a popup shows or hides.
class PopupWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->windowType() == Qt::Popup && QAccessible::isActive()) {
            QAccessibleEvent changed(qApp, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&changed);
        }
        return false;
    }
};

} // namespace

void popupaccessibility::install()
{
    if (!qApp)
        return;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(accessibleFactory);
    // The application's interface may have been made before the factory was there: made again, it
    // comes from the factory. (Assistive tools reach the application by its fixed root path, not by
    // the interface's id.)
    if (QAccessibleInterface *current = QAccessible::queryAccessibleInterface(qApp);
        current && !dynamic_cast<ApplicationAccessible *>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    qApp->installEventFilter(new PopupWatcher(qApp));
}

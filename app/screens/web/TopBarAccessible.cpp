/*
 * Registers an accessibility factory that gives TopBar widgets an interface with the tool bar role
 * and one extra action. That action opens the menu just as the menu key does, and it reports the
 * key as its binding. Any other action name goes to the base widget interface.
 */
#include "TopBarAccessible.h"

#include "TopBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>

namespace {

class TopBarAccessible : public QAccessibleWidget {
public:
    explicit TopBarAccessible(TopBar *bar)
        : QAccessibleWidget(bar, QAccessible::ToolBar)
    {
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }

    void doAction(const QString &name) override
    {
        // Only while the bar can be seen: under the lock's cover, or under another screen, it does nothing.
        if (name == showMenuAction() && bar()->isVisible())
            bar()->openMenuFromKeyboard();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == showMenuAction())
            return {QKeySequence(TopBar::kMenuKey).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    TopBar *bar() const { return static_cast<TopBar *>(widget()); }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    // The match is on the class name; the object is then treated as a TopBar.
    if (className == QLatin1String("TopBar") && object && object->isWidgetType())
        return new TopBarAccessible(static_cast<TopBar *>(object));
    return nullptr;
}

} // namespace

void topbar::installAccessible()
{
    // The static local initialiser runs once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

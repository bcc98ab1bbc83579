/*
 * Adds the reload and back shortcuts to the shell. Each is limited to the shell and its children,
 * so it fires only while the keyboard focus is inside. The shell owns the shortcuts and deletes
 * them with itself.
 */
#include "ShellShortcuts.h"

#include <QShortcut>
#include <QWidget>

namespace shellshortcuts {

void install(QWidget *shell, std::function<void()> reload, std::function<void()> back)
{
    for (const QKeySequence &keys : kReloadKeys) {
        auto *shortcut = new QShortcut(keys, shell);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Each reload key gets its own shortcut, and all of them call the same reload callback.
        QObject::connect(shortcut, &QShortcut::activated, shell, reload);
    }
    auto *shortcut = new QShortcut(kBackKey, shell);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shell, std::move(back));
}

} // namespace shellshortcuts

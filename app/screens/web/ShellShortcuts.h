#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>

class QWidget;

// The web shell's keys, as in a browser: Ctrl+R and F5 load the page again, Alt+Left goes back. They
// act while the keyboard is in the shell (the page or its bar), never under a companion screen or the
// lock cover, which take the keyboard with them.
namespace shellshortcuts {

inline const QList<QKeySequence> kReloadKeys{QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)};
inline const QKeySequence kBackKey(Qt::ALT | Qt::Key_Left);

void install(QWidget *shell, std::function<void()> reload, std::function<void()> back);

} // namespace shellshortcuts

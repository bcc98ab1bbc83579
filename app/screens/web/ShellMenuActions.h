#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <QCoroTask>

// What the web shell's menu does beyond opening screens: switching and forgetting the appliance,
// and turning the app lock on or off. The shell keeps its own state; these steps need only the
// screen they speak from.
namespace shellmenu {

// A companion screen opened from the menu goes on top of the web shell, which stays alive beneath it.
// The screen is deleted when the shell is not on a navigation stack.
void openCompanion(QWidget *shell, QWidget *companion);

// "Switch server": a new selection replaces the whole stack, the web shell with it.
void goToServerSelect(QWidget *screen);

// "Forget this server?": true when the user confirms. model: the appliance's model text, may be empty.
QCoro::Task<bool> confirmForget(QPointer<QWidget> screen, QString model);

// The appliance's site data in this profile: the page's own storage, cleared from inside the
// appliance's document (when it is shown) and waited for, then the cookies of its host.
QCoro::Task<> forgetSiteData(QPointer<QWebEnginePage> page, QUrl appliance, QString host);

// "App Lock": the system verifies the user, then the switch turns the other way; the outcome is told
// in a snack message on screen.
QCoro::Task<> toggleAppLock(QPointer<QWidget> screen);

} // namespace shellmenu

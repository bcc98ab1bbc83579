#pragma once

#include "models/OrvaneServer.h"

class MusicCommands;
class QWidget;

// The screens one screen can lead to, built in one place so that every way in (splash, selection,
// menu) opens the same thing.
namespace routes {

// The appliance's web application, for a verified appliance and the model text of its check.
QWidget *webShell(const OrvaneServer &server, const QString &model);
// Starts what the web shell needs that takes long to start (the web engine and its profile), without
// loading anything or reaching any address.
void prepareWebShell();
// "Box status": the live dashboard of the appliance, titled with its model text when there is one.
QWidget *status(const OrvaneServer &server, const QString &model);
// "Assistant": the user's agenda on the appliance.
QWidget *assistant(const OrvaneServer &server);
// "Photos": the images generated on the appliance.
QWidget *photos(const OrvaneServer &server);
// "Videos": the movies generated on the appliance.
QWidget *videos(const OrvaneServer &server);
// "Music": the player's library of the appliance, with its model text (its name when empty) under the
// title.
QWidget *music(MusicCommands &player, const OrvaneServer &server, const QString &model);
// Choosing, typing, connecting to or forgetting an appliance.
QWidget *serverSelect();

} // namespace routes

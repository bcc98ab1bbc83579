/*
 * Each route allocates a new screen and passes it no parent, so whoever receives it, such as a
 * Navigator it is pushed onto, must take ownership. Calling a route twice gives two separate
 * screens.
 */
#include "Routes.h"

#include "screens/ServerSelectScreen.h"
#include "screens/assistant/AssistantScreen.h"
#include "screens/gallery/GalleryScreen.h"
#include "screens/gallery/ReelsScreen.h"
#include "screens/music/MusicScreen.h"
#include "screens/status/StatusScreen.h"
#include "screens/web/WebProfile.h"
#include "screens/web/WindowsWebScreen.h"

namespace routes {

QWidget *webShell(const OrvaneServer &server, const QString &model)
{
    return new WindowsWebScreen(server, model);
}

void prepareWebShell()
{
    // The returned profile is discarded; the call is made only for the start-up work of obtaining
    // it.
    webprofile::shared();
}

QWidget *status(const OrvaneServer &server, const QString &model)
{
    return new StatusScreen(server, model);
}

QWidget *assistant(const OrvaneServer &server)
{
    return new AssistantScreen(server);
}

QWidget *photos(const OrvaneServer &server)
{
    return new GalleryScreen(server);
}

QWidget *videos(const OrvaneServer &server)
{
    return new ReelsScreen(server);
}

QWidget *music(MusicCommands &player, const OrvaneServer &server, const QString &model)
{
    return new MusicScreen(player, server, model);
}

QWidget *serverSelect()
{
    return new ServerSelectScreen;
}

} // namespace routes

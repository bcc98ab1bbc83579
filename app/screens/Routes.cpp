#include "Routes.h"

#include "screens/PlaceholderScreen.h"
#include "screens/ServerSelectScreen.h"

namespace routes {

QWidget *webShell(const OrvaneServer &server, const QString &model)
{
    // The embedded web application comes with the web shell; until then, say where we would go.
    auto *screen = new PlaceholderScreen(
        QStringLiteral("Connected to %1").arg(server.name()),
        QStringLiteral("%1 at %2 — the web application opens here.").arg(model, server.id()));
    screen->setObjectName(QStringLiteral("WindowsWebScreen"));
    return screen;
}

QWidget *serverSelect()
{
    return new ServerSelectScreen;
}

} // namespace routes

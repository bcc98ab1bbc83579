#include "AppMain.h"

#include "OrvaneZavudoApp.h"
#include "Theme.h"

#include <QApplication>
#include <QLocale>

#include <exception>
#include <functional>
#include <iostream>

namespace {
void swallow(const char *step, const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        std::cout << "start-up: " << step << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "start-up: " << step << " failed" << std::endl;
    }
}
} // namespace

OrvaneZavudoApp *appMain(QApplication &application, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    application.setApplicationDisplayName(QString::fromLatin1(OrvaneZavudoApp::title));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    swallow("theme", [&] { theme::apply(application); });
    // The music handler, the notification service and the autoplay check join here as they land.
    return new OrvaneZavudoApp;
}

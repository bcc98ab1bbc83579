#include "AppMain.h"

#include "OrvaneZavudoApp.h"
#include "Theme.h"
#include "services/Log.h"

#include <QApplication>
#include <QLocale>

#include <exception>
#include <functional>

namespace {
void swallow(const char *step, const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        applog::line(QStringLiteral("start-up: %1 failed: %2").arg(QLatin1String(step), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        applog::line(QStringLiteral("start-up: %1 failed").arg(QLatin1String(step)));
    }
}
} // namespace

OrvaneZavudoApp *appMain(QApplication &application, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    application.setApplicationDisplayName(QString::fromLatin1(OrvaneZavudoApp::kTitle));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    swallow("theme", [&] { theme::apply(application); });
    // The music handler, the notification service and the autoplay check join here as they land.
    return new OrvaneZavudoApp;
}

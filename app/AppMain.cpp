#include "AppMain.h"

#include "OrvaneZavudoApp.h"
#include "Theme.h"
#include "services/Log.h"
#include "services/NotificationService.h"
#include "services/music/MusicPlayer.h"
#include "services/web/files/FileJobs.h"
#include "ui/PopupAccessibility.h"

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
        applog::line(
            QStringLiteral("start-up: %1 failed: %2").arg(QLatin1String(step), QString::fromLocal8Bit(e.what())));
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
    swallow("accessibility", [] { popupaccessibility::install(); });
    // The one music player, for the whole run: playback goes on whichever screen is shown.
    swallow("music player", [] { initMusicPlayer(); });
    swallow("notifications", [] {
        // Not waited for: the window never waits on the desktop's notification service. A failure
        // is logged by the service, and the first notification shown tries again.
        []() -> QCoro::Task<> { co_await NotificationService::instance().init(); }();
    });
    // "Play music now" left for this start: not waited for, the window shows at once.
    swallow("music autoplay", [] { maybeAutoplay(); });
    // Downloads left in the temporary folder (cancelled saves, shared photos, played videos) go a day on.
    swallow("old downloads", [] { filejobs::removeOldDownloadFoldersLater(); });
    return new OrvaneZavudoApp;
}

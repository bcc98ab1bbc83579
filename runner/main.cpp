#include "AppMain.h"
#include "Backends.h"
#include "MainWindow.h"
#include "OrvaneZavudoApp.h"
#include "SingleInstance.h"
#include "services/Log.h"
#include "services/StartClock.h"
#include "ui/AppLifecycle.h"
#include "ui/QuickBackendSetup.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include "linux/LogindSessionLock.h"
#endif
#ifdef Q_OS_WIN
#include "windows/TitleBarThemeFilter.h"
#include "windows/WinConsole.h"
#endif

namespace {
// Until the window exists, a fatal Qt error (no display, no platform plug-in) ends the program
// with exit code 1 and a line on standard error instead of an abort.
bool g_windowReady = false;
QtMessageHandler g_previousHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && !g_windowReady) {
        std::fprintf(stderr, "orvanemobile: %s\n", qPrintable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
} // namespace

int main(int argc, char *argv[])
{
    // The splash's intro counts from the process's start.
    startclock::markProcessStart();
#ifdef Q_OS_WIN
    winrunner::attachConsole();
#endif
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);

    // The web view shares the window's graphics context; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("orvanemobile"));

    // A second start with the same configuration brings the running program's window forward and ends.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    if (instance.handOverToRunning()) {
        std::printf("orvanemobile: already running; its window was brought forward\n");
        return 0;
    }

    // Before the first window: without a GPU the web view is composited in software.
    applog::line(QStringLiteral("graphics: ") + quickbackend::apply().reason);

    // Every argument after the program path, unchanged.
    const QStringList arguments = application.arguments().mid(1);

    registerBackends();

    OrvaneZavudoApp *app = appMain(application, arguments);
    if (!app)
        return 1;
    MainWindow window(app);
#ifdef Q_OS_WIN
    winrunner::TitleBarThemeFilter titleBarTheme(&window);
#endif
    g_windowReady = true;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.raise();
        window.activateWindow();
    });
    window.show();
    // Paused and resumed, for the lock gate and the web page: the window minimised, or the session locked.
    AppLifecycle::instance().watchWidget(&window);
#ifdef Q_OS_LINUX
    AppLifecycle::instance().setSessionLock(std::make_unique<platform::LogindSessionLock>());
#endif
    return application.exec();
}

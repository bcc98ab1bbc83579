#pragma once

// Helpers for tests that drive the web shell in the real web view against the devbox.
#include "DevboxProcess.h"
#include "NotificationServerProcess.h"
#include "TempPrefs.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/web/PageFetchRoute.h"

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;

class QFileDialog;
class QWidget;

namespace webtest {

inline const QString kHost = QStringLiteral("127.0.0.1");
// How long a page's own round trips (a sign-in, a session resumed and the reload after it) may take on
// a loaded machine: long, as a wait that succeeds returns at once.
inline constexpr int kPageWorkMs = 45000;
// The first page of a test process also waits for the web engine to start (its profile, the page's
// process) beside other tests on a busy machine.
inline constexpr int kFirstPageTimeoutMs = 90000;

// A home of the test process's own, made in initTestCase: the web profile and its cache in a fresh data
// folder, the preferences in a temporary store, and the program's own backends registered (the
// session's secret store and notification daemon).
class FreshHome {
public:
    FreshHome();

private:
    QTemporaryDir m_data;
    TempPrefs m_prefs;
};

// Every case starts as after a restart: no cookie in the web profile, no saved session id.
void forgetSession();

// A shown web shell on the devbox at 127.0.0.1:port.
std::unique_ptr<WindowsWebScreen> openShell(int port, const QString &model = QStringLiteral("Orvane Edge Home"));

// Waits for the count-th completed navigation the spy has seen (the one under way, by default).
bool waitForPage(WindowsWebScreen *screen, QSignalSpy &completed, int count = 1, int timeoutMs = 45000);

// Waits until done() holds or the time is up, with the event loop running freely: QTest::qWaitFor
// sleeps 10 ms between rounds of events, which holds up the engine's own work on this thread (a
// transfer of many megabytes above all). done() is asked every few milliseconds.
bool waitLive(const std::function<bool()> &done, int timeoutMs);

// What the shell is doing, for a failure message: started, loading, error view, the page's address.
QString stateOf(const WindowsWebScreen *screen);

// Runs a script in the page's own world and waits for its value.
QVariant js(WindowsWebScreen *screen, const QString &script);

// Fills in and sends the devbox's sign-in form (the demo user's password is the user name).
void signIn(WindowsWebScreen *screen, const QString &user = QStringLiteral("demo"));

// A request through the page fetch route as it is now, taking any size the route allows.
QCoro::Task<RouteResponse> routed(const QString &method, const QUrl &url, const std::optional<QByteArray> &body);

// Keeps a route answer for the test, whatever happens to the test's own frame.
QCoro::Task<> keepAnswer(QCoro::Task<RouteResponse> request, std::shared_ptr<std::optional<RouteResponse>> answer);

// The centre of the first element the selector finds, in the view's coordinates, scrolled into view
// first if it lies outside.
std::optional<QPoint> centreOf(WindowsWebScreen *screen, const QString &selector);

// Waits until the page has drawn a frame: the engine drops input meant for a document it has not
// drawn yet.
bool waitForFrame(WindowsWebScreen *screen);

// Clicks the middle of the first element the selector finds, as a user would, once the page has drawn.
bool clickElement(WindowsWebScreen *screen, const QString &selector);

// Runs a script that navigates, and waits for the page it leads to.
bool navigate(WindowsWebScreen *screen, QSignalSpy &completed, const QString &script);

QString pathOf(const QWebEnginePage *page);

// The visible file dialog over the screen (of that object name, when given) once it is open, or null.
QFileDialog *waitForDialog(QWidget *screen, const QString &name = QString(), int timeoutMs = 30000);

// Chooses path in the dialog as a user would: the whole path typed into the name field, then the
// dialog's own button.
bool choose(QFileDialog *dialog, const QString &path);

} // namespace webtest

// A devbox for this test case, on port (0: a free one) with these options.
#define START_DEVBOX(devbox, port, ...)                                                                                \
    DevboxProcess devbox;                                                                                              \
    {                                                                                                                  \
        QString startError;                                                                                            \
        QVERIFY2(devbox.start(QStringList __VA_ARGS__, port, false, &startError), qPrintable(startError));             \
    }

// A web shell on the devbox at port, its first page loaded: declares screen and completed (the spy
// on its completed navigations).
#define OPEN_SHELL(port)                                                                                               \
    auto screen = webtest::openShell(port);                                                                            \
    QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);                                        \
    QVERIFY2(webtest::waitForPage(screen.get(), completed, 1, webtest::kFirstPageTimeoutMs),                           \
             qPrintable(webtest::stateOf(screen.get())))

// A notification daemon of the test's own on the session bus, and the app's service set up with it.
#define START_NOTIFICATIONS(daemon)                                                                                    \
    NotificationServerProcess daemon;                                                                                  \
    {                                                                                                                  \
        QString daemonError;                                                                                           \
        QVERIFY2(daemon.start({}, &daemonError), qPrintable(daemonError));                                             \
    }                                                                                                                  \
    QVERIFY(QCoro::waitFor(NotificationService::instance().init()).ok)

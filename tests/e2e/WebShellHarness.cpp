/*
 * Helpers for end-to-end tests of the web shell that drive a real WindowsWebScreen and wait
 * without blocking Qt's event loop. FreshHome points the XDG data and cache folders at its own
 * folder and registers the backends. openShell builds a shown screen for a server on kHost. js
 * runs page scripts and waits for their results. The click helpers wait for a drawn frame, find an
 * element's centre by script and send a real mouse click to the view's focus proxy.
 */
#include "WebShellHarness.h"

#include <QFileDialog>
#include <QLineEdit>

#include "Backends.h"
#include "models/OrvaneServer.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/WebProfile.h"
#include "services/PrefsService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace webtest {

FreshHome::FreshHome()
{
    // The web profile lives under the app's data folder, its HTTP cache under the cache folder.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(m_data.path()).filePath(QStringLiteral("cache")).toUtf8());
    registerBackends();
}

// Clears both parts of a signed-in session: the shared profile's cookies and the session id stored
// for kHost, waiting for the stored id to be cleared.
void forgetSession()
{
    webprofile::shared()->cookieStore()->deleteAllCookies();
    QCoro::waitFor(PrefsService::clearSessionId(kHost));
}

std::unique_ptr<WindowsWebScreen> openShell(int port, const QString &model)
{
    // The server is given as host:port; for example, port 8080 gives kHost followed by ":8080".
    const std::optional<OrvaneServer> server = OrvaneServer::parse(QStringLiteral("%1:%2").arg(kHost).arg(port));
    auto screen = std::make_unique<WindowsWebScreen>(*server, model);
    screen->resize(1100, 720);
    screen->show();
    return screen;
}

bool waitForPage(WindowsWebScreen *, QSignalSpy &completed, int count, int timeoutMs)
{
    return waitLive([&] { return completed.size() >= count; }, timeoutMs);
}

// Polls done every 5 ms inside a nested event loop, so signals, timers and page work keep running
// while it waits. The loop also quits at timeoutMs. The final done() call decides the result, so a
// condition met right at the deadline still counts.
bool waitLive(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds returns without starting a loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

QString stateOf(const WindowsWebScreen *screen)
{
    const QWebEnginePage *page = screen->page();
    return QStringLiteral("the shell: %1, %2, error view: %3, page at: %4")
        .arg(screen->isReady() ? QStringLiteral("started") : QStringLiteral("not started"),
             screen->isLoading() ? QStringLiteral("loading") : QStringLiteral("not loading"),
             screen->error().value_or(QStringLiteral("none")),
             page ? page->url().toString() : QStringLiteral("no page yet"));
}

QVariant js(WindowsWebScreen *screen, const QString &script)
{
    return QCoro::waitFor(runPageScript(screen->page(), script));
}

void signIn(WindowsWebScreen *screen, const QString &user)
{
    js(screen,
       QStringLiteral("document.getElementById('user').value=%1;"
                      "document.getElementById('password').value=%1;"
                      "document.getElementById('signIn').submit();")
           .arg(QStringLiteral("'") + user + QStringLiteral("'")));
}

QCoro::Task<RouteResponse> routed(const QString &method, const QUrl &url, const std::optional<QByteArray> &body)
{
    return PageFetchRoute::current()(method, url, body, PageFetchRoute::kAnySize);
}

QCoro::Task<> keepAnswer(QCoro::Task<RouteResponse> request, std::shared_ptr<std::optional<RouteResponse>> answer)
{
    *answer = co_await request;
}

std::optional<QPoint> centreOf(WindowsWebScreen *screen, const QString &selector)
{
    const QVariantList centre =
        js(screen,
           QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                          "e.scrollIntoView({block:'nearest',inline:'nearest'});var b=e.getBoundingClientRect();return "
                          "[b.left+b.width/2,b.top+b.height/2];})()")
               .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
            .toList();
    // A null result from the script, meaning no element matched, or anything other than a pair,
    // gives no point.
    if (centre.size() != 2)
        return std::nullopt;
    return QPoint(centre.at(0).toInt(), centre.at(1).toInt());
}

bool waitForFrame(WindowsWebScreen *screen)
{
    // The second animation frame's callback runs once the first frame has been drawn.
    js(screen,
       QStringLiteral("window.__testFramed=false;requestAnimationFrame(function(){"
                      "requestAnimationFrame(function(){window.__testFramed=true;});});"));
    // Polls the flag about every 10 ms until kPageWorkMs has passed. Each poll is itself a script
    // call that waits for its result.
    const QDeadlineTimer deadline(kPageWorkMs);
    while (!deadline.hasExpired()) {
        if (js(screen, QStringLiteral("window.__testFramed===true")).toBool())
            return true;
        // A condition that is never true makes waitLive a 10 ms pause that still runs the event
        // loop.
        waitLive([] { return false; }, 10);
    }
    return false;
}

bool clickElement(WindowsWebScreen *screen, const QString &selector)
{
    if (!waitForFrame(screen))
        return false;
    const std::optional<QPoint> centre = centreOf(screen, selector);
    // The click goes to the view's focus proxy, using the element's viewport position as widget
    // coordinates.
    QWidget *target = screen->view()->focusProxy();
    if (!centre || !target)
        return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, *centre);
    return true;
}

bool navigate(WindowsWebScreen *screen, QSignalSpy &completed, const QString &script)
{
    // Counts from the current total, so a load that finished before the script ran does not
    // satisfy the wait.
    const int before = int(completed.size());
    js(screen, script);
    return waitForPage(screen, completed, before + 1);
}

QString pathOf(const QWebEnginePage *page)
{
    return page->url().path();
}

QFileDialog *waitForDialog(QWidget *screen, const QString &name, int timeoutMs)
{
    QFileDialog *dialog = nullptr;
    (void)waitLive(
        [&] {
            dialog = nullptr;
            // Every check rescans the children and keeps the last visible dialog with that name;
            // hidden ones are skipped.
            for (QFileDialog *found : screen->findChildren<QFileDialog *>(name))
                if (found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        },
        timeoutMs);
    return dialog;
}

bool choose(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // Without a child line edit named fileNameEdit, nothing is typed and false is returned.
    if (!name)
        return false;
    name->setText(path);
    // accept is invoked through the meta-object, and the result says whether that call could be
    // made.
    return QMetaObject::invokeMethod(dialog, "accept");
}

} // namespace webtest

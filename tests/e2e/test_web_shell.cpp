// The web shell against the real development appliance, in the real web view under Xvfb.
#include "Backends.h"
#include "DialogFinders.h"
#include "Platform.h"
#include "WebShellHarness.h"
#include "screens/web/PageAlerts.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/PageScripts.h"
#include "screens/web/WebErrorView.h"
#include "screens/web/WebPage.h"
#include "screens/web/WebProfile.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/AccessKey.h"
#include "services/NotificationService.h"
#include "services/OvHttp.h"
#include "services/PrefsService.h"
#include "services/web/PageFetchRoute.h"
#include "ui/AlertDialog.h"
#include "ui/AppLifecycle.h"
#include "ui/ConfirmDialog.h"
#include "ui/Navigator.h"
#include "ui/QuickBackendSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <QCoroTask>

#include <memory>

using namespace webtest;

namespace {
// What the top bar's centre shows: the name, then the host.
QStringList barCentre(WindowsWebScreen *screen)
{
    const auto *name = screen->topBar()->findChild<QLabel *>(QStringLiteral("topBarName"));
    const auto *host = screen->topBar()->findChild<QLabel *>(QStringLiteral("topBarHost"));
    return {name ? name->text() : QString(), host ? host->text() : QString()};
}
} // namespace

class TestWebShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstUrlCarriesExactlyTheKey_data();
    void firstUrlCarriesExactlyTheKey();
    void sessionIsCapturedOnceAndRestoredOnTheFirstDocument();
    void loadErrorShowsTheErrorViewAndTryAgainRecovers();
    void offOriginAndBackFlags();
    void newWindowsAndOtherSchemesLoadNothing_data();
    void newWindowsAndOtherSchemesLoadNothing();
    void replacedPageOffTheApplianceLeadsBack();
    void sessionCaptureTakesAtMost4096Characters_data();
    void sessionCaptureTakesAtMost4096Characters();
    void oneVisibilityEventPerResume();
    void requestsGoThroughThePage_data();
    void requestsGoThroughThePage();
    void routeFailuresAnswer599();
    void messagesFromTheRealPage();
    void otherOriginsGetNoBridge();
    void oversizeFetchResultsFail();
    void noticesNotifyOrFallBack();
    void generationEndRaisesAnAlert();
    void menuReloadSwitchAndForget();
    void forgetClearsThePagesStorage();
    void forgetKeepsOtherHostsCookies_data();
    void forgetKeepsOtherHostsCookies();
    void reloadClearsTheErrorView();
    void appLockToggle_data();
    void appLockToggle();

private:
    std::unique_ptr<FreshHome> m_home;
};

void TestWebShell::initTestCase()
{
    m_home = std::make_unique<FreshHome>();
}

void TestWebShell::init()
{
    forgetSession();
}

void TestWebShell::firstUrlCarriesExactlyTheKey_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("port 80: no query") << 80;
    QTest::newRow("another port: only mkey") << 0;
}

void TestWebShell::firstUrlCarriesExactlyTheKey()
{
    QFETCH(int, port);
    START_DEVBOX(devbox, port, {});
    OPEN_SHELL(devbox.port());

    const QList<QJsonObject> roots = devbox.requestsFor(QStringLiteral("/"));
    QVERIFY(!roots.isEmpty());
    const QJsonObject query = roots.first().value(QStringLiteral("query")).toObject();
    if (port == 80)
        QVERIFY(query.isEmpty());
    else
        QCOMPARE(query.keys(), QStringList{QStringLiteral("mkey")});
    // The sign-in page came through the gateway.
    QCOMPARE(js(screen.get(), QStringLiteral("!!document.getElementById('signIn')")).toBool(), true);
    QVERIFY(screen->isReady());
    QVERIFY(!screen->isLoading());
    QVERIFY(!screen->error());

    // The page starts 14 px below the top (room for the collapsed top bar) and fills the rest.
    const QRect page(screen->view()->mapTo(screen.get(), QPoint(0, 0)), screen->view()->size());
    QCOMPARE(page,
             QRect(0, WindowsWebScreen::kPageTop, screen->width(), screen->height() - WindowsWebScreen::kPageTop));
    // The latency probe reaches the appliance.
    QTRY_VERIFY_WITH_TIMEOUT(screen->latencyMs().has_value(), 5000);
    QVERIFY(*screen->latencyMs() >= 0 && *screen->latencyMs() < 2000);
}

void TestWebShell::sessionIsCapturedOnceAndRestoredOnTheFirstDocument()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--other-origin-port"), QString::number(DevboxProcess::unusedPort())}, 0,
                          false, &error),
             qPrintable(error));
    QString savedId;
    {
        auto screen = openShell(devbox.port());
        QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);
        QSignalSpy captured(screen.get(), &WindowsWebScreen::sessionCaptured);
        QVERIFY(waitForPage(screen.get(), completed));
        // The sign-in page has no id yet: nothing is saved, nothing registered.
        QVERIFY(!screen->hasSessionId());
        QVERIFY(!screen->sessionRestoreInstalled());
        QVERIFY(screen->page()->scripts().find(QString::fromLatin1(pagescripts::kSessionRestore)).isEmpty());

        signIn(screen.get());
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, kPageWorkMs);
        savedId = QCoro::waitFor(PrefsService::loadSessionId(kHost)).value_or(QString());
        QVERIFY(!savedId.isEmpty());
        QCOMPARE(js(screen.get(), QString::fromLatin1(pagescripts::kReadSessionJs)).toString(), savedId);

        // Later navigations do not read it again, and the script is registered once.
        const int before = int(completed.size());
        js(screen.get(), QStringLiteral("location.href='/try'"));
        QVERIFY(waitForPage(screen.get(), completed, before + 1));
        js(screen.get(), QStringLiteral("location.href='/'"));
        QVERIFY(waitForPage(screen.get(), completed, before + 2));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(screen->page()->scripts().find(QString::fromLatin1(pagescripts::kSessionRestore)).size(), 1);
    }

    // A restart: the session cookie is gone, the saved id brings the signed-in session back.
    webprofile::shared()->cookieStore()->deleteAllCookies();
    {
        OPEN_SHELL(devbox.port());
        QVERIFY(screen->sessionRestoreInstalled());
        QCOMPARE(screen->page()->scripts().find(QString::fromLatin1(pagescripts::kSessionRestore)).size(), 1);
        // The page resumed with the id (its script reloads once resumed) and shows the home page.
        QTRY_VERIFY_WITH_TIMEOUT(js(screen.get(), QStringLiteral("!!document.getElementById('topUsers')")).toBool(),
                                 kPageWorkMs);
        QCOMPARE(js(screen.get(), QString::fromLatin1(pagescripts::kReadSessionJs)).toString(), savedId);
        QTest::qWait(500); // the home page's first paint after its reload
        screen->grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-shell-home.png")));
    }

    // The same host on another port: the id saved for the host is there on the very first document.
    DevboxProcess other;
    QVERIFY2(other.start({}, 0, false, &error), qPrintable(error));
    {
        OPEN_SHELL(other.port());
        QCOMPARE(js(screen.get(), QString::fromLatin1(pagescripts::kReadSessionJs)).toString(), savedId);
        // The sign-in page resumes only with an id in its storage.
        QTRY_VERIFY_WITH_TIMEOUT(!other.requestsFor(QStringLiteral("/api/session/resume")).isEmpty(), kPageWorkMs);
    }
}

void TestWebShell::loadErrorShowsTheErrorViewAndTryAgainRecovers()
{
    const int port = DevboxProcess::unusedPort();
    auto screen = openShell(port);
    QSignalSpy errors(screen.get(), &WindowsWebScreen::errorChanged);
    QTRY_VERIFY_WITH_TIMEOUT(screen->error().has_value(), 15000);
    QVERIFY2(screen->error()->startsWith(QStringLiteral("Could not load the page (")), qPrintable(*screen->error()));
    QVERIFY(!screen->isLoading());
    auto *message = screen->findChild<QLabel *>(QStringLiteral("webErrorMessage"));
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), *screen->error());
    QVERIFY(!screen->view()->isVisible());
    // Nothing listens there: the latency shows offline.
    QVERIFY(!screen->latencyMs().has_value());
    const QString shots = QStringLiteral(ORVANE_GRAB_DIR);
    screen->grab().save(QDir(shots).filePath(QStringLiteral("web-shell-load-error.png")));

    // The appliance comes up; "Try again" loads the first page and the error goes.
    START_DEVBOX(devbox, port, {});
    QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);
    auto *retry = screen->findChild<QPushButton *>(QStringLiteral("webRetry"));
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!screen->error());
    QVERIFY(waitForPage(screen.get(), completed));
    QVERIFY(!screen->error());
    QVERIFY(screen->view()->isVisible());
    QVERIFY(!devbox.requestsFor(QStringLiteral("/")).isEmpty());
}

void TestWebShell::offOriginAndBackFlags()
{
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    QVERIFY(!screen->isOffOrigin());
    QVERIFY(!screen->canGoBack());
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));
    js(screen.get(), QStringLiteral("location.href='/try'"));
    QVERIFY(waitForPage(screen.get(), completed, 3));
    QVERIFY(!screen->isOffOrigin());
    // History to go back, but on the appliance: no Back pill.
    QTRY_VERIFY(screen->canGoBack());
    QVERIFY(!screen->backPill()->isVisible());

    // The user follows the absolute link to the same host on another port: off the appliance, the
    // bar names that site and the Back pill shows.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#otherOrigin")));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isOffOrigin(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(screen->canGoBack(), 5000);
    QVERIFY(waitForPage(screen.get(), completed, 4));
    QCOMPARE(screen->page()->url().port(), otherPort);
    QCOMPARE(
        barCentre(screen.get()),
        (QStringList{QStringLiteral("127.0.0.1:%1").arg(otherPort), QStringLiteral("Not part of Orvane Edge Home")}));
    QVERIFY(screen->backPill()->isVisible());
    QCOMPARE(screen->backPill()->pos(), QPoint(8, 22));
    screen->grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-shell-back-pill.png")));

    QTest::mouseClick(screen->backPill(), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(!screen->isOffOrigin(), qPrintable(screen->page()->url().toString()), 15000);
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/try"));

    QCOMPARE(barCentre(screen.get()), (QStringList{QStringLiteral("Orvane Edge Home"), kHost}));

    // about:blank has no host: not off the appliance (the engine shows it without asking the page).
    QVERIFY(waitForPage(screen.get(), completed, 5));
    screen->page()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(otherPort)));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isOffOrigin(), 15000);
    screen->page()->load(QUrl(QStringLiteral("about:blank")));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isOffOrigin(), 15000);
    QVERIFY(!screen->backPill()->isVisible());
}

namespace {
// A new window or a page the shell must not load: what the appliance's page runs to ask for it (%1 is
// the other origin's port), or a load of the client's own.
enum class Asker { Page, Client };
} // namespace

void TestWebShell::newWindowsAndOtherSchemesLoadNothing_data()
{
    QTest::addColumn<int>("asker");
    QTest::addColumn<QString>("attempt");
    // The shell's page decides (and says so); otherwise the engine's own rules stop it first.
    QTest::addColumn<bool>("shellDecides");
    const auto frameOpening = [](const QString &url) {
        return QStringLiteral("(function(){var f=document.createElement('iframe');document.body.appendChild(f);"
                              "f.contentWindow.open('%1');window.__tried='done';})()")
            .arg(url);
    };
    const auto crossOriginFrameOpening = [](const QString &url) {
        return QStringLiteral("(function(){var f=document.createElement('iframe');"
                              "f.src='http://127.0.0.1:%1/?open='+encodeURIComponent('%2');"
                              "document.body.appendChild(f);})()")
            .arg(QStringLiteral("%1"), url);
    };
    const QString file = QStringLiteral("file:///etc/hostname");
    const QString otherSite = QStringLiteral("http://127.0.0.1:%1/?opened=1");
    QTest::newRow("the page's window.open of a file")
        << int(Asker::Page) << QStringLiteral("window.open('%1');window.__tried='done';").arg(file) << false;
    QTest::newRow("a frame's own window.open of a file") << int(Asker::Page) << frameOpening(file) << false;
    QTest::newRow("a frame's own window.open of another site") << int(Asker::Page) << frameOpening(otherSite) << true;
    QTest::newRow("a cross-origin frame's window.open of a file")
        << int(Asker::Page) << crossOriginFrameOpening(file) << false;
    QTest::newRow("a cross-origin frame's window.open of another site")
        << int(Asker::Page) << crossOriginFrameOpening(otherSite) << true;
    QTest::newRow("the client's own load of a file") << int(Asker::Client) << file << true;
    QTest::newRow("the client's own load of data") << int(Asker::Client) << QStringLiteral("data:text/html,hi") << true;
}

void TestWebShell::newWindowsAndOtherSchemesLoadNothing()
{
    QFETCH(int, asker);
    QFETCH(QString, attempt);
    QFETCH(bool, shellDecides);
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    const QUrl first = screen->page()->url();
    auto *page = qobject_cast<WebPage *>(screen->page());
    QSignalSpy refused(page, &WebPage::refused);
    QList<QUrl> loads;
    const QMetaObject::Connection watching =
        connect(page, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                loads << info.url();
        });
    QSignalSpy urls(page, &QWebEnginePage::urlChanged);
    // The cross-origin frame says it has tried, once window.open has returned.
    js(screen.get(),
       QStringLiteral("window.__tried=null;window.addEventListener('message',function(e){"
                      "if(String(e.data).indexOf('ov-open-tried')===0)window.__tried=String(e.data);});"));

    if (Asker(asker) == Asker::Client) {
        page->load(QUrl(attempt));
    } else {
        js(screen.get(), attempt.replace(QStringLiteral("%1"), QString::number(otherPort)));
        QVERIFY(waitLive([&] { return !js(screen.get(), QStringLiteral("window.__tried")).isNull(); }, kPageWorkMs));
    }
    if (shellDecides)
        QVERIFY(waitLive([&] { return !refused.isEmpty(); }, kPageWorkMs));
    // Then the page goes on to a page of its own: nothing else started or showed on the way.
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/try?after=1'")));
    QCOMPARE(screen->page()->url().query(), QStringLiteral("after=1"));
    disconnect(watching);
    for (const QUrl &url : std::as_const(loads))
        QVERIFY2(url.path() == u"/try" && url.port() == devbox.port(), qPrintable(url.toString()));
    // (Qt reports the address of a load of the client's own at once, before the engine decides.)
    if (Asker(asker) == Asker::Page) {
        for (const QList<QVariant> &changed : std::as_const(urls))
            QCOMPARE(changed.first().toUrl().port(), devbox.port());
    }
    QVERIFY(!screen->isOffOrigin());
    QCOMPARE(screen->page()->history()->count(), 2);
    QCOMPARE(screen->page()->history()->itemAt(0).url(), first);
}

void TestWebShell::replacedPageOffTheApplianceLeadsBack()
{
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    QCOMPARE(barCentre(screen.get()), (QStringList{QStringLiteral("Orvane Edge Home"), kHost}));
    const qsizetype roots = devbox.requestsFor(QStringLiteral("/")).size();

    // The appliance's page replaces itself with another site: no history, and yet a way back.
    QVERIFY(
        navigate(screen.get(), completed, QStringLiteral("location.replace('http://127.0.0.1:%1/')").arg(otherPort)));
    QVERIFY(screen->isOffOrigin());
    QVERIFY(!screen->canGoBack());
    QVERIFY(screen->backPill()->isVisible());
    QCOMPARE(screen->backPill()->pos(), QPoint(8, 22));
    // The bar names the site shown, never the appliance.
    QCOMPARE(
        barCentre(screen.get()),
        (QStringList{QStringLiteral("127.0.0.1:%1").arg(otherPort), QStringLiteral("Not part of Orvane Edge Home")}));
    QVERIFY(waitForFrame(screen.get()));
    screen->grab().save(
        QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-shell-off-appliance-back.png")));
    screen->topBar()->expand();
    QTRY_COMPARE(screen->topBar()->height(), TopBar::kExpandedHeight);
    // The expanded bar does not cover the pill: it moves below the bar, and back once the bar collapses.
    QCOMPARE(screen->backPill()->pos(), QPoint(8, TopBar::kExpandedHeight + 8));
    screen->grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-shell-off-appliance.png")));
    screen->topBar()->collapse();
    QTRY_COMPARE(screen->backPill()->pos(), QPoint(8, 22));

    // Back without history loads the appliance's first page again, key and all.
    QTest::mouseClick(screen->backPill(), Qt::LeftButton);
    QVERIFY(waitForPage(screen.get(), completed, 3));
    QVERIFY(!screen->isOffOrigin());
    QVERIFY(!screen->backPill()->isVisible());
    QCOMPARE(barCentre(screen.get()), (QStringList{QStringLiteral("Orvane Edge Home"), kHost}));
    const QList<QJsonObject> rootRequests = devbox.requestsFor(QStringLiteral("/"));
    QCOMPARE(rootRequests.size(), roots + 1);
    QCOMPARE(rootRequests.last().value(QStringLiteral("query")).toObject().keys(), QStringList{QStringLiteral("mkey")});
}

void TestWebShell::sessionCaptureTakesAtMost4096Characters_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("captured");
    QTest::newRow("4096 characters") << 4096 << true;
    QTest::newRow("4097 characters") << 4097 << false;
}

void TestWebShell::sessionCaptureTakesAtMost4096Characters()
{
    QFETCH(int, length);
    QFETCH(bool, captured);
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(!screen->hasSessionId());
    js(screen.get(), QStringLiteral("sessionStorage.setItem('ov_session_id','s'.repeat(%1))").arg(length));
    // Each completed navigation reads the id; the page's own script, run after, marks the read done.
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.reload()")));
    QCOMPARE(js(screen.get(), QStringLiteral("sessionStorage.getItem('ov_session_id').length")).toInt(), length);
    QCOMPARE(screen->hasSessionId(), captured);
    if (captured) {
        QVERIFY(screen->sessionRestoreInstalled());
        QTRY_COMPARE(QCoro::waitFor(PrefsService::loadSessionId(kHost)).value_or(QString()), QString(length, u's'));
    } else {
        QVERIFY(!screen->sessionRestoreInstalled());
        QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(kHost)).has_value());
    }
}

void TestWebShell::oneVisibilityEventPerResume()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    // Each event is noted with the phase the page was in when it came.
    js(screen.get(),
       QStringLiteral("window.__seen=[];window.__phase='first';document.addEventListener('visibilitychange',"
                      "function(){window.__seen.push(window.__phase);});"));
    const auto seen = [&] { return js(screen.get(), QStringLiteral("window.__seen.join()")).toString(); };
    emit AppLifecycle::instance().resumed();
    QTRY_COMPARE(seen(), QStringLiteral("first"));
    emit AppLifecycle::instance().activeChanged(true);
    emit AppLifecycle::instance().paused();
    // The page runs this after whatever the shell asked of it for the two signals above: an event for
    // either would be noted in the first phase, before the next resume's.
    js(screen.get(), QStringLiteral("window.__phase='second'"));
    emit AppLifecycle::instance().resumed();
    QTRY_COMPARE(seen(), QStringLiteral("first,second"));
}

void TestWebShell::requestsGoThroughThePage_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType"); // what the appliance saw; "null" for none

    QTest::newRow("GET without Content-Type") << "GET"
                                              << "/api/echo?x=1&y=%C3%A4" << QByteArray() << 200 << "null";
    QTest::newRow("POST with the body unchanged")
        << "POST"
        << "/api/echo" << QByteArray(R"({"a":[1,2],"s":"\u00e4 \"q\""})") << 200 << "application/json";
    QTest::newRow("PUT with the body unchanged")
        << "PUT"
        << "/api/echo" << QByteArray(R"({"n":null})") << 200 << "application/json";
    QTest::newRow("DELETE") << "DELETE"
                            << "/api/echo" << QByteArray() << 200 << "null";
    QTest::newRow("404 with its body") << "GET"
                                       << "/api/images/none.png" << QByteArray() << 404 << "";
}

void TestWebShell::requestsGoThroughThePage()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, contentType);

    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(PageFetchRoute::isSet());

    // Another host in the URL is ignored: the page asks its own origin.
    const QUrl url(QStringLiteral("http://elsewhere.example:9") + path);
    const std::optional<QByteArray> sent = body.isNull() ? std::nullopt : std::optional(body);
    const RouteResponse response = QCoro::waitFor(routed(method, url, sent));
    QCOMPARE(response.status, status);
    if (status == 404) {
        QCOMPARE(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString(),
                 QStringLiteral("no such image"));
        return;
    }
    const QJsonObject echo = QJsonDocument::fromJson(response.body).object();
    QCOMPARE(echo.value(QStringLiteral("method")).toString(), method);
    QCOMPARE(echo.value(QStringLiteral("target")).toString(), path);
    QCOMPARE(echo.value(QStringLiteral("keyHeaders")).toInt(), 0);
    const QJsonValue seenType = echo.value(QStringLiteral("contentType"));
    QCOMPARE(seenType.isNull() ? QStringLiteral("null") : seenType.toString(), contentType);
    QCOMPARE(echo.value(QStringLiteral("body")).toString().toUtf8(), body.isNull() ? QByteArray("") : body);
    QCOMPARE(screen->pendingFetchCount(), 0);
}

void TestWebShell::routeFailuresAnswer599()
{
    const int otherPort = DevboxProcess::unusedPort();
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--delay"), QStringLiteral("/api/echo=20000"),
                           QStringLiteral("--other-origin-port"), QString::number(otherPort)},
                          0, false, &error),
             qPrintable(error));
    OPEN_SHELL(devbox.port());
    const QUrl slow(QStringLiteral("http://127.0.0.1:%1/api/echo").arg(devbox.port()));
    const auto fetch = [](QString method, QUrl url) { return routed(method, url, std::nullopt); };

    // A request waiting when the page moves on ends at once with 599.
    {
        auto answer = std::make_shared<std::optional<RouteResponse>>();
        keepAnswer(fetch(QStringLiteral("GET"), slow), answer);
        QCOMPARE(screen->pendingFetchCount(), 1);
        QTest::qWait(300);
        js(screen.get(), QStringLiteral("location.href='/try'"));
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 5000);
        QCOMPARE((*answer)->status, 599);
        QVERIFY((*answer)->body.isEmpty());
        QVERIFY(waitForPage(screen.get(), completed, 2));
    }
    // Unknown and repeated ids change nothing: a waiting request keeps waiting for its own id, and its
    // first answer is the one it gets. Each time the page posts an alert last: the messages before it
    // have been handled when it shows.
    {
        const auto alertShown = [&](const QString &text) {
            for (auto *dialog : screen->findChildren<AlertDialog *>()) {
                if (dialog->findChild<QLabel *>(QStringLiteral("alertText"))->text() == text) {
                    dialog->accept();
                    return true;
                }
            }
            return false;
        };
        auto answer = std::make_shared<std::optional<RouteResponse>>();
        keepAnswer(fetch(QStringLiteral("GET"), slow), answer);
        QCOMPARE(screen->pendingFetchCount(), 1);
        // Ids only grow from 1: the request above was 1 (already failed), this one is 2.
        js(screen.get(),
           QStringLiteral("var w=window.chrome.webview;"
                          "w.postMessage(JSON.stringify({ch:'OVFetch',id:4242,status:200,data:'aGk='}));"
                          "w.postMessage(JSON.stringify({ch:'OVFetch',id:1,status:200,data:'aGk='}));"
                          "alert('strays posted');"));
        QTRY_VERIFY_WITH_TIMEOUT(alertShown(QStringLiteral("strays posted")), 5000);
        QCOMPARE(screen->pendingFetchCount(), 1);
        QVERIFY(!answer->has_value());
        js(screen.get(),
           QStringLiteral("var w=window.chrome.webview;"
                          "w.postMessage(JSON.stringify({ch:'OVFetch',id:2,status:201,data:'aGk='}));"
                          "w.postMessage(JSON.stringify({ch:'OVFetch',id:2,status:202,data:'eW8='}));"
                          "alert('answers posted');"));
        QTRY_VERIFY_WITH_TIMEOUT(alertShown(QStringLiteral("answers posted")), 5000);
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->status, 201);
        QCOMPARE((*answer)->body, QByteArray("hi"));
        QCOMPARE(screen->pendingFetchCount(), 0);
    }
    // The page's fetch is rejected (the appliance goes away): 599 with no body.
    // While another site is shown, the route answers 599 at once and that site sees nothing.
    {
        screen->page()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(otherPort)));
        QTRY_VERIFY_WITH_TIMEOUT(screen->isOffOrigin(), 15000);
        QVERIFY(waitForPage(screen.get(), completed, 3));
        const int echoes = int(devbox.requestsFor(QStringLiteral("/api/echo")).size());
        const RouteResponse answer = QCoro::waitFor(fetch(QStringLiteral("GET"), slow));
        QCOMPARE(answer.status, 599);
        QCOMPARE(int(devbox.requestsFor(QStringLiteral("/api/echo")).size()), echoes);
        screen->goBack();
        QVERIFY(waitForPage(screen.get(), completed, 4));
        QVERIFY(!screen->isOffOrigin());
    }
    // Closing the screen ends a waiting request with 599.
    {
        auto answer = std::make_shared<std::optional<RouteResponse>>();
        keepAnswer(fetch(QStringLiteral("GET"), slow), answer);
        QTRY_COMPARE(screen->pendingFetchCount(), 1);
        screen.reset();
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 2000);
        QCOMPARE((*answer)->status, 599);
        QVERIFY(!PageFetchRoute::isSet());
    }
    // The appliance stops: the page's fetch fails and the caller gets 599.
    {
        DevboxProcess quick;
        QVERIFY2(quick.start({}, 0, false, &error), qPrintable(error));
        auto shell = openShell(quick.port());
        QSignalSpy loaded(shell.get(), &WindowsWebScreen::navigationCompleted);
        QVERIFY(waitForPage(shell.get(), loaded));
        quick.stop();
        const RouteResponse answer = QCoro::waitFor(
            fetch(QStringLiteral("GET"), QUrl(QStringLiteral("http://127.0.0.1:%1/api/echo").arg(quick.port()))));
        QCOMPARE(answer.status, 599);
        QVERIFY(answer.body.isEmpty());
    }
}

void TestWebShell::messagesFromTheRealPage()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));

    const auto alerts = [&] {
        QStringList texts;
        for (auto *dialog : screen->findChildren<AlertDialog *>())
            texts << dialog->findChild<QLabel *>(QStringLiteral("alertText"))->text();
        return texts;
    };
    // alert() returns at once; null shows nothing, 0 shows "0"; markup is text. One dialog at a time:
    // the next shows once the first is closed.
    QCOMPARE(js(screen.get(), QStringLiteral("alert(null); alert(0); alert('<b>bold</b> & co'); 'went on'")).toString(),
             QStringLiteral("went on"));
    QTRY_COMPARE(alerts(), QStringList{QStringLiteral("0")});
    QTRY_COMPARE(screen->alerts()->waitingCount(), 1);
    screen->alerts()->current()->accept();
    QTRY_COMPARE(alerts(), QStringList{QStringLiteral("<b>bold</b> & co")});
    screen->alerts()->current()->accept();
    QTRY_VERIFY(alerts().isEmpty());

    // A page posting an object gets it handled as already decoded; odd messages change nothing.
    js(screen.get(),
       QStringLiteral("var w=window.chrome.webview;"
                      "w.postMessage('not json'); w.postMessage('[1,2]'); w.postMessage('{\"ch\":\"OVNope\"}');"
                      "w.postMessage({ch:'OVAlert', data:5}); w.postMessage(JSON.stringify({ch:7,data:'x'}));"
                      "w.postMessage(undefined); var c={}; c.c=c; w.postMessage(c);"
                      "w.postMessage({ch:'OVAlert', data:'decoded'});"
                      "w.postMessage(JSON.stringify({ch:'OVAlert', data:'x'.repeat(70000)}));"
                      "w.postMessage({ch:'OVAlert', data:'last'});"));
    // Handled in the order posted: once the last one shows, the others have had their turn. Alerts
    // are read and dismissed as they come, whether they show together or one after another.
    QStringList shown;
    const auto takeAlertsUntilTheLast = [&] {
        for (auto *dialog : screen->findChildren<AlertDialog *>()) {
            if (!dialog->isVisible())
                continue;
            shown << dialog->findChild<QLabel *>(QStringLiteral("alertText"))->text();
            dialog->accept();
        }
        return shown.contains(QStringLiteral("last"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(takeAlertsUntilTheLast(), 5000);
    QCOMPARE(shown, (QStringList{QStringLiteral("decoded"), QStringLiteral("last")}));
    QTRY_VERIFY(alerts().isEmpty());

    // window.open() without a URL does nothing; with one it navigates in place.
    QVERIFY(js(screen.get(), QStringLiteral("window.open() === null")).toBool());
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("window.open('/errors')")));
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/errors"));
    // The 21st script error pushes the first out of the page's list.
    QTRY_VERIFY(js(screen.get(), QStringLiteral("window.__ovErrors.length")).toInt() > 0);
    js(screen.get(), QStringLiteral("for (var i = 0; i < 25; ++i) setTimeout('throw new Error(\"e' + i + '\")');"));
    QTRY_COMPARE(js(screen.get(), QStringLiteral("window.__ovErrors.length")).toInt(), 20);
    QTRY_VERIFY(js(screen.get(), QStringLiteral("window.__ovErrors[19]")).toString().contains(QStringLiteral("e24")));

    // A message posted as the document starts, before the channel is ready, still arrives.
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/try?greet=1'")));
    QTRY_COMPARE(alerts(), QStringList{QStringLiteral("Welcome to the try page")});
    // The hook ran once per document; running it again changes nothing.
    QVERIFY(js(screen.get(), QStringLiteral("window.__ovDlHook === true && typeof OVNotify.postMessage === 'function'"))
                .toBool());
    QVERIFY(
        js(screen.get(), QStringLiteral("typeof qt === 'undefined' && typeof QWebChannel === 'undefined'")).toBool());
}

void TestWebShell::otherOriginsGetNoBridge()
{
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    const QString probe = QStringLiteral("http://127.0.0.1:%1/?probe=1").arg(otherPort);

    // A cross-origin frame inside the appliance's page tries every way in; nothing reaches the app.
    js(screen.get(),
       QStringLiteral("var f=document.createElement('iframe');f.src=%1;"
                      "f.onload=function(){window.__framed=true;};document.body.appendChild(f);")
           .arg(QStringLiteral("'") + probe + QStringLiteral("'")));
    QTRY_VERIFY_WITH_TIMEOUT(js(screen.get(), QStringLiteral("window.__framed === true")).toBool(), 10000);
    QTest::qWait(500);
    QVERIFY(screen->findChildren<AlertDialog *>().isEmpty());

    // The same page shown at the top: no shim, no hook, no channel objects, and its tries reach nothing.
    QVERIFY(navigate(screen.get(), completed,
                     QStringLiteral("location.href=%1").arg(QStringLiteral("'") + probe + QStringLiteral("'"))));
    QVERIFY(screen->isOffOrigin());
    QVERIFY(js(screen.get(),
               QStringLiteral("!(window.chrome && window.chrome.webview) && !window.__ovDlHook"
                              " && typeof OVNotify === 'undefined' && typeof qt === 'undefined'"))
                .toBool());
    QTRY_VERIFY(screen->page()->title().startsWith(QStringLiteral("Probed")));
    QTest::qWait(500);
    QVERIFY(screen->findChildren<AlertDialog *>().isEmpty());
}

// A fetch result over its limit, and one the page would have to send over its limit, fail with 599.
void TestWebShell::oversizeFetchResultsFail()
{
    START_DEVBOX(devbox, 0, {QStringLiteral("--delay"), QStringLiteral("/api/echo=20000")});
    bridge::Limits limits;
    limits.messageChars = 1024;
    limits.fetchInlineBytes = 6144;
    limits.fetchDataChars = 8192;
    limits.fetchBodyBytes = 65536;
    limits.fetchMessageChars = 8192 + 1024;
    limits.envelopeChars = limits.fetchMessageChars + 6 * limits.messageChars;
    const std::optional<OrvaneServer> server = OrvaneServer::parse(QStringLiteral("127.0.0.1:%1").arg(devbox.port()));
    auto screen = std::make_unique<WindowsWebScreen>(*server, QString(), nullptr, limits);
    screen->show();
    QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);
    QVERIFY(waitForPage(screen.get(), completed));

    // The page would answer with more than the limit: the fetch script answers "failed" at once.
    const RouteResponse big = QCoro::waitFor(
        routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/images/white.png?pad=1")), std::nullopt));
    QCOMPARE(big.status, 200); // small: passes
    auto answer = std::make_shared<std::optional<RouteResponse>>();
    keepAnswer(routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/echo")), std::nullopt), answer);
    QCOMPARE(screen->pendingFetchCount(), 1);
    // The page posts an answer for it that is over the fetch limit: the forwarder passes on a failure.
    js(screen.get(),
       QStringLiteral("window.chrome.webview.postMessage(JSON.stringify("
                      "{ch:'OVFetch',id:2,status:200,data:'A'.repeat(20000)}))"));
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 5000);
    QCOMPARE((*answer)->status, 599);
    QVERIFY((*answer)->body.isEmpty());

    // A reply whose body is over the limit is not even read by the page.
    START_DEVBOX(quick, 0, {});
    const std::optional<OrvaneServer> other = OrvaneServer::parse(QStringLiteral("127.0.0.1:%1").arg(quick.port()));
    screen = std::make_unique<WindowsWebScreen>(*other, QString(), nullptr, limits);
    screen->show();
    QSignalSpy loaded(screen.get(), &WindowsWebScreen::navigationCompleted);
    QVERIFY(waitForPage(screen.get(), loaded));
    const RouteResponse padded =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/echo?pad=100000")), std::nullopt));
    QCOMPARE(padded.status, 599);
    const RouteResponse small =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/echo?pad=10")), std::nullopt));
    QCOMPARE(small.status, 200);
}

void TestWebShell::noticesNotifyOrFallBack()
{
    START_DEVBOX(devbox, 0, {});
    START_NOTIFICATIONS(daemon);

    OPEN_SHELL(devbox.port());
    js(screen.get(),
       QStringLiteral("OVNotify.postMessage(JSON.stringify({title:'  ', body:' <b>hi</b> '}));"
                      "OVNotify.postMessage(JSON.stringify({title:'', body:''}));"));
    QTRY_COMPARE_WITH_TIMEOUT(daemon.count(QStringLiteral("Notify")), 1, 5000);
    const QJsonArray args = daemon.calls(QStringLiteral("Notify")).first().value(QStringLiteral("args")).toArray();
    QCOMPARE(args.at(3).toString(), QStringLiteral("New message"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("<b>hi</b>"));

    // A direct message for the signed-in user becomes a system notification through the page's own script.
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));
    QTRY_VERIFY_WITH_TIMEOUT(js(screen.get(), QStringLiteral("window.__ovDM === true")).toBool(), 10000);
    QNetworkAccessManager network;
    QNetworkRequest send(QUrl(QStringLiteral("http://127.0.0.1:%1/dev/dm").arg(devbox.port())));
    send.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    send.setRawHeader(accesskey::kHeaderName, accesskey::value());
    std::unique_ptr<QNetworkReply> sent(network.post(send, QByteArray("from=mira&text=Lunch%3F")));
    QTRY_VERIFY(sent->isFinished());
    QCOMPARE(sent->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.count(QStringLiteral("Notify")), 2, 10000);
    const QJsonArray dm = daemon.calls(QStringLiteral("Notify")).last().value(QStringLiteral("args")).toArray();
    QCOMPARE(dm.at(3).toString(), QStringLiteral("Message from mira"));
    QCOMPARE(dm.at(4).toString(), QStringLiteral("Lunch?"));

    // The daemon gone: the notice shows in the window instead, as plain text.
    daemon.stop();
    QString error;
    QVERIFY2(daemon.start({QStringLiteral("--fail-notify")}, &error), qPrintable(error));
    js(screen.get(), QStringLiteral("OVNotify.postMessage(JSON.stringify({title:'Mira', body:'<i>lunch?</i>'}));"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QLabel *>(QStringLiteral("snackText")), 5000);
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("snackText"))->text(),
             QString::fromUtf8("Mira \xE2\x80\x94 <i>lunch?</i>"));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("snackText"))->textFormat(), Qt::PlainText);
}

// The page's job hook turns a generation's start and end into an alert.
void TestWebShell::generationEndRaisesAnAlert()
{
    START_DEVBOX(devbox, 0, {});
    START_NOTIFICATIONS(daemon);
    OPEN_SHELL(devbox.port());
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/create/music'")));
    QTRY_VERIFY(js(screen.get(), QStringLiteral("window.__ovJobHook === true")).toBool());
    // Lyrics are announced however quickly they finish; the page's own functions still run.
    js(screen.get(), QStringLiteral("ovJob.save('lyrics', {}); ovJob.clear('lyrics');"));
    QTRY_COMPARE_WITH_TIMEOUT(daemon.count(QStringLiteral("Notify")), 1, 5000);
    const QJsonArray args = daemon.calls(QStringLiteral("Notify")).first().value(QStringLiteral("args")).toArray();
    QCOMPARE(args.at(3).toString(), QStringLiteral("Lyrics ready"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("Your lyrics finished generating on Orvane Edge Home."));
    // A music generation that ends at once is not announced: the lyrics after it are the next notice.
    js(screen.get(),
       QStringLiteral(
           "ovJob.save('music', {}); ovJob.clear('music'); ovJob.save('lyrics', {}); ovJob.clear('lyrics');"));
    QTRY_COMPARE_WITH_TIMEOUT(daemon.count(QStringLiteral("Notify")), 2, 5000);
    QCOMPARE(daemon.calls(QStringLiteral("Notify")).at(1).value(QStringLiteral("args")).toArray().at(3).toString(),
             QStringLiteral("Lyrics ready"));
}

namespace {
QAction *menuEntry(WindowsWebScreen *screen, const QString &title)
{
    for (QAction *action : screen->topBar()->menu()->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Opens the menu as a user would and chooses an entry.
void choose(WindowsWebScreen *screen, const QString &title)
{
    QTest::mouseClick(screen->topBar(), Qt::LeftButton, {}, QPoint(screen->width() / 2, 5));
    screen->topBar()->openMenu();
    QTRY_VERIFY(screen->topBar()->menu()->isVisible());
    menuEntry(screen, title)->trigger();
}

QPushButton *button(QWidget *dialog, const QString &name)
{
    for (auto *candidate : dialog->findChildren<QPushButton *>())
        if (candidate->accessibleName() == name)
            return candidate;
    return nullptr;
}
} // namespace

void TestWebShell::menuReloadSwitchAndForget()
{
    START_DEVBOX(devbox, 0, {});
    START_DEVBOX(otherBox, 0, {});
    const std::optional<OrvaneServer> appliance =
        OrvaneServer::parse(QStringLiteral("%1:%2").arg(kHost).arg(devbox.port()));
    PrefsService::saveLastServer(*appliance);

    // Another appliance (another host name for this machine) is signed in too, and must stay so.
    {
        auto other = std::make_unique<WindowsWebScreen>(
            *OrvaneServer::parse(QStringLiteral("localhost:%1").arg(otherBox.port())), QString());
        other->show();
        QSignalSpy loaded(other.get(), &WindowsWebScreen::navigationCompleted);
        QVERIFY(waitForPage(other.get(), loaded));
        signIn(other.get());
        QVERIFY(waitForPage(other.get(), loaded, 2));
        QVERIFY(js(other.get(), QStringLiteral("!!document.getElementById('topUsers')")).toBool());
    }

    Navigator navigator;
    navigator.resize(1100, 720);
    navigator.show();
    auto *screen = new WindowsWebScreen(*appliance, QStringLiteral("Orvane Edge Home"));
    QSignalSpy completed(screen, &WindowsWebScreen::navigationCompleted);
    QSignalSpy captured(screen, &WindowsWebScreen::sessionCaptured);
    navigator.push(screen);
    QVERIFY(waitForPage(screen, completed));
    signIn(screen);
    QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, kPageWorkMs);

    // A look at the bar expanded with its menu open (the menu is a window of its own: grab the screen).
    screen->topBar()->expand();
    QTRY_COMPARE(screen->topBar()->height(), TopBar::kExpandedHeight);
    screen->topBar()->openMenu();
    QTRY_VERIFY(screen->topBar()->menu()->isVisible());
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-shell-menu.png")));
    screen->topBar()->menu()->hide();

    // Reload clears an error view and loads the page again.
    const int before = int(completed.size());
    choose(screen, QStringLiteral("Reload"));
    QVERIFY(!screen->topBar()->isExpanded());
    QVERIFY(waitForPage(screen, completed, before + 1));
    QVERIFY(!screen->error());

    // Forget: Cancel, then a dismissal, change nothing.
    for (const bool dismiss : {false, true}) {
        choose(screen, QStringLiteral("Forget this server"));
        ConfirmDialog *dialog = openConfirmation(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 QStringLiteral("This removes Orvane Edge Home from auto-connect and permanently deletes its "
                                "saved session on this device. This can\u2019t be undone."));
        if (dismiss)
            dialog->reject();
        else
            QTest::mouseClick(button(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        QTRY_VERIFY(!screen->findChild<ConfirmDialog *>());
        QVERIFY(PrefsService::loadLastServer().has_value());
        QVERIFY(QCoro::waitFor(PrefsService::loadSessionId(kHost)).has_value());
        QCOMPARE(navigator.top(), screen);
    }

    // Switch server keeps the session id and the last appliance.
    {
        QPointer<WindowsWebScreen> guard(screen);
        choose(screen, QStringLiteral("Switch server"));
        QTRY_VERIFY(navigator.top() && navigator.top()->objectName() == QStringLiteral("ServerSelectScreen"));
        QTRY_VERIFY(!guard);
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(PrefsService::loadLastServer().has_value());
        QVERIFY(QCoro::waitFor(PrefsService::loadSessionId(kHost)).has_value());
    }

    // Forget confirmed: the session id, the last appliance and the site's cookies go.
    screen = new WindowsWebScreen(*appliance, QStringLiteral("Orvane Edge Home"));
    QSignalSpy again(screen, &WindowsWebScreen::navigationCompleted);
    navigator.replaceAll(screen);
    QVERIFY(waitForPage(screen, again));
    QTRY_VERIFY(js(screen, QStringLiteral("!!document.getElementById('topUsers')")).toBool());
    {
        QPointer<WindowsWebScreen> guard(screen);
        choose(screen, QStringLiteral("Forget this server"));
        ConfirmDialog *dialog = openConfirmation(screen);
        QVERIFY(dialog);
        QTest::mouseClick(button(dialog, QStringLiteral("Forget")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.top()->objectName(), QStringLiteral("ServerSelectScreen"));
        QVERIFY(!PrefsService::loadLastServer().has_value());
        QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(kHost)).has_value());
    }
    // Reconnecting shows the sign-in page; the other appliance is still signed in.
    {
        auto shell = openShell(devbox.port());
        QSignalSpy loaded(shell.get(), &WindowsWebScreen::navigationCompleted);
        QVERIFY(waitForPage(shell.get(), loaded));
        QTest::qWait(500);
        QVERIFY(js(shell.get(), QStringLiteral("!!document.getElementById('signIn')")).toBool());
        QVERIFY(!shell->sessionRestoreInstalled());
    }
    {
        auto other = std::make_unique<WindowsWebScreen>(
            *OrvaneServer::parse(QStringLiteral("localhost:%1").arg(otherBox.port())), QString());
        other->show();
        QSignalSpy loaded(other.get(), &WindowsWebScreen::navigationCompleted);
        QVERIFY(waitForPage(other.get(), loaded));
        QVERIFY(js(other.get(), QStringLiteral("!!document.getElementById('topUsers')")).toBool());
    }
}

namespace {
// Waits for a promise the page's script makes and gives its value as JSON text.
QString awaitedJson(WindowsWebScreen *screen, const QString &promise)
{
    js(screen,
       QStringLiteral("window.__awaited=null;Promise.resolve(%1).then(function(v){"
                      "window.__awaited=JSON.stringify(v);},function(e){window.__awaited='failed';});")
           .arg(promise));
    QString value;
    (void)waitLive(
        [&] {
            value = js(screen, QStringLiteral("window.__awaited")).toString();
            return !value.isEmpty();
        },
        kPageWorkMs);
    return value;
}

QString storageOf(WindowsWebScreen *screen)
{
    return awaitedJson(screen,
                       QStringLiteral("(async function(){return {local:Object.keys(localStorage).sort(),"
                                      "databases:(await indexedDB.databases()).map(function(d){return d.name;}),"
                                      "caches:await caches.keys()};})()"));
}
} // namespace

// Forget empties the appliance's storage in the page (its local storage, databases and caches)
// before the page goes; another origin's storage stays.
void TestWebShell::forgetClearsThePagesStorage()
{
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    const std::optional<OrvaneServer> appliance =
        OrvaneServer::parse(QStringLiteral("%1:%2").arg(kHost).arg(devbox.port()));
    const QString empty = QStringLiteral(R"({"local":[],"databases":[],"caches":[]})");
    const QString filled = QStringLiteral(R"({"local":["kept"],"databases":["ovdb"],"caches":["ovcache"]})");
    const QString fill = QStringLiteral(
        "(async function(){localStorage.setItem('kept','1');sessionStorage.setItem('kept','1');"
        "await new Promise(function(done){var r=indexedDB.open('ovdb',1);r.onupgradeneeded=function(){"
        "r.result.createObjectStore('s');};r.onsuccess=function(){r.result.close();done();};});"
        "var cache=await caches.open('ovcache');await cache.put('/cached',new Response('hi'));return true;})()");

    Navigator navigator;
    navigator.resize(1100, 720);
    navigator.show();
    auto *screen = new WindowsWebScreen(*appliance, QStringLiteral("Orvane Edge Home"));
    QSignalSpy completed(screen, &WindowsWebScreen::navigationCompleted);
    navigator.push(screen);
    QVERIFY(waitForPage(screen, completed));
    // The other origin stores the same things.
    screen->page()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(otherPort)));
    QVERIFY(waitForPage(screen, completed, 2));
    QCOMPARE(awaitedJson(screen, fill), QStringLiteral("true"));
    QCOMPARE(storageOf(screen), filled);
    screen->retry();
    QVERIFY(waitForPage(screen, completed, 3));
    QVERIFY(!screen->isOffOrigin());
    QCOMPARE(awaitedJson(screen, fill), QStringLiteral("true"));
    QCOMPARE(storageOf(screen), filled);

    {
        QPointer<WindowsWebScreen> guard(screen);
        choose(screen, QStringLiteral("Forget this server"));
        ConfirmDialog *dialog = openConfirmation(screen);
        QVERIFY(dialog);
        QTest::mouseClick(button(dialog, QStringLiteral("Forget")), Qt::LeftButton);
        QVERIFY(waitLive([&] { return !guard; }, kPageWorkMs));
    }
    // The page is gone; a new one finds the appliance's storage empty and the other origin's as it was.
    auto shell = openShell(devbox.port());
    QSignalSpy loaded(shell.get(), &WindowsWebScreen::navigationCompleted);
    QVERIFY(waitForPage(shell.get(), loaded));
    QCOMPARE(storageOf(shell.get()), empty);
    QVERIFY(navigate(shell.get(), loaded, QStringLiteral("location.href='http://127.0.0.1:%1/'").arg(otherPort)));
    QCOMPARE(storageOf(shell.get()), filled);
}

void TestWebShell::forgetKeepsOtherHostsCookies_data()
{
    QTest::addColumn<QString>("setBy"); // the host that sets the cookie
    QTest::addColumn<QString>("domain"); // its Domain attribute; empty for a host-only cookie
    QTest::addColumn<bool>("goes");
    // The appliance is box.edge.lan.
    QTest::newRow("the appliance's host-only cookie") << "box.edge.lan"
                                                      << "" << true;
    QTest::newRow("a domain cookie of the appliance's own name") << "box.edge.lan"
                                                                 << ".box.edge.lan" << true;
    QTest::newRow("a parent domain's cookie, even set by the appliance") << "box.edge.lan"
                                                                         << ".edge.lan" << false;
    QTest::newRow("a subdomain's cookie") << "sub.box.edge.lan"
                                          << "" << false;
    QTest::newRow("a subdomain's domain cookie") << "sub.box.edge.lan"
                                                 << ".sub.box.edge.lan" << false;
    QTest::newRow("another host under the same parent") << "other.edge.lan"
                                                        << "" << false;
    QTest::newRow("a host whose name only ends the same") << "xbox.edge.lan"
                                                          << "" << false;
}

void TestWebShell::forgetKeepsOtherHostsCookies()
{
    QFETCH(QString, setBy);
    QFETCH(QString, domain);
    QFETCH(bool, goes);
    QWebEngineCookieStore *store = webprofile::shared()->cookieStore();
    QSignalSpy added(store, &QWebEngineCookieStore::cookieAdded);
    QSignalSpy removed(store, &QWebEngineCookieStore::cookieRemoved);
    const auto names = [](const QSignalSpy &spy) {
        QStringList list;
        for (const QList<QVariant> &signal : spy)
            list << QString::fromLatin1(signal.first().value<QNetworkCookie>().name());
        return list;
    };
    QNetworkCookie cookie("ov_row", "1");
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    store->setCookie(cookie, QUrl(QStringLiteral("http://%1/").arg(setBy)));
    // Another site's cookie, deleted by the test after Forget's: its removal marks the end of theirs.
    QNetworkCookie marker("ov_marker", "1");
    marker.setPath(QStringLiteral("/"));
    store->setCookie(marker, QUrl(QStringLiteral("http://marker.example/")));
    QVERIFY(waitLive([&] { return names(added).contains("ov_row") && names(added).contains("ov_marker"); }, 10000));

    webprofile::forgetCookies(QStringLiteral("box.edge.lan"));
    store->deleteCookie(added.at(names(added).indexOf("ov_marker")).first().value<QNetworkCookie>());
    QVERIFY(waitLive([&] { return names(removed).contains("ov_marker"); }, 10000));
    QCOMPARE(names(removed).contains("ov_row"), goes);
}

namespace {
// Answers every verification as the test says and counts the questions: the lock toggle's screen
// logic (the system prompt itself is tested against a real authority).
class AnsweringVerifier : public platform::UserVerifier {
public:
    AnsweringVerifier(platform::VerificationStatus answer, QList<platform::VerificationReason> *asked)
        : m_answer(answer)
        , m_asked(asked)
    {
    }
    QCoro::Task<platform::VerificationResult> verify(platform::VerificationReason reason) override
    {
        m_asked->append(reason);
        co_return platform::VerificationResult{m_answer, QStringLiteral("no")};
    }

private:
    platform::VerificationStatus m_answer;
    QList<platform::VerificationReason> *m_asked;
};
} // namespace

void TestWebShell::reloadClearsTheErrorView()
{
    const int port = DevboxProcess::unusedPort();
    auto screen = openShell(port);
    QTRY_VERIFY_WITH_TIMEOUT(screen->error().has_value(), 15000);
    START_DEVBOX(devbox, port, {});
    QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);
    choose(screen.get(), QStringLiteral("Reload"));
    QVERIFY(!screen->error());
    QVERIFY(screen->findChild<WebErrorView *>()->isHidden());
    QVERIFY(waitForPage(screen.get(), completed));
    QVERIFY(!screen->error());
}

void TestWebShell::appLockToggle_data()
{
    QTest::addColumn<bool>("wasOn");
    QTest::addColumn<int>("answer"); // VerificationStatus
    QTest::addColumn<bool>("isOn");
    QTest::addColumn<QString>("message");
    using S = platform::VerificationStatus;
    QTest::newRow("on, verified") << true << int(S::Verified) << false << "App lock off.";
    QTest::newRow("on, not verified") << true << int(S::NotVerified) << true << "App lock unchanged.";
    QTest::newRow("off, verified") << false << int(S::Verified) << true
                                   << QStringLiteral("App lock on \u2014 your system sign-in required to open.");
    QTest::newRow("off, error") << false << int(S::Error) << false
                                << QStringLiteral("Couldn\u2019t verify \u2014 app lock not enabled.");
}

void TestWebShell::appLockToggle()
{
    QFETCH(bool, wasOn);
    QFETCH(int, answer);
    QFETCH(bool, isOn);
    QFETCH(QString, message);
    QList<platform::VerificationReason> asked;
    platform::registerUserVerifier(QStringLiteral("answering"), [&] {
        return std::make_unique<AnsweringVerifier>(platform::VerificationStatus(answer), &asked);
    });
    PrefsService::saveAppLock(wasOn);
    auto screen = openShell(DevboxProcess::unusedPort()); // the toggle needs no page
    choose(screen.get(), QStringLiteral("App Lock"));
    QTRY_VERIFY(screen->findChild<QLabel *>(QStringLiteral("snackText")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("snackText"))->text(), message);
    QCOMPARE(PrefsService::loadAppLock(), isOn);
    QCOMPARE(asked,
             QList<platform::VerificationReason>{wasOn ? platform::VerificationReason::TurnOffAppLock
                                                       : platform::VerificationReason::TurnOnAppLock});
    registerBackends();
    PrefsService::saveAppLock(false);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web view composited as the program composites it on this machine.
    quickbackend::apply();
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo Web Shell Test"));
    TestWebShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_shell.moc"

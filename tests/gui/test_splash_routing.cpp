#include "DevboxProcess.h"
#include "OrvaneZavudoApp.h"
#include "TempPrefs.h"
#include "screens/LockGate.h"
#include "screens/web/WindowsWebScreen.h"
#include "screens/SplashScreen.h"
#include "services/PrefsService.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {
// The web engine's own requests: it names itself in every User-Agent; the identity check does not.
qsizetype firstEngineRequest(const QList<QJsonObject> &requests)
{
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject headers = requests[i].value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (it.key().compare(QStringLiteral("User-Agent"), Qt::CaseInsensitive) == 0
                && it.value().toString().contains(QStringLiteral("QtWebEngine")))
                return i;
        }
    }
    return -1;
}

qsizetype indexOfPath(const QList<QJsonObject> &requests, const QString &path)
{
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (requests[i].value(QStringLiteral("path")).toString() == path)
            return i;
    }
    return -1;
}
} // namespace

class TestSplashRouting : public QObject {
    Q_OBJECT
private slots:
    void motionCurves_data();
    void motionCurves();
    void routes_data();
    void routes();
    void pageLoadsOnlyAfterTheIdentityCheck();
    void introStepLeft_data();
    void introStepLeft();
    void introCountsFromTheProcessStart();
    void introAfterAnUnlockRunsInFull();
    void introWaitsForUnlock();
    void noNavigationOnceTheSplashIsGone();
};

void TestSplashRouting::motionCurves_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("scale");
    QTest::newRow("start") << 0.0 << 0.0 << 0.86;
    QTest::newRow("fade-in done (840 ms)") << 0.35 << 1.0 << -1.0;
    QTest::newRow("hold (1200 ms)") << 0.5 << 1.0 << 0.96;
    QTest::newRow("fade-out begins (1560 ms)") << 0.65 << 1.0 << -1.0;
    QTest::newRow("end") << 1.0 << 0.0 << 1.06;
    QTest::newRow("clamped below") << -0.5 << 0.0 << 0.86;
}

void TestSplashRouting::motionCurves()
{
    QFETCH(double, t);
    QFETCH(double, opacity);
    QFETCH(double, scale);
    QVERIFY(qAbs(SplashScreen::opacityAt(t) - opacity) < 1e-3);
    if (scale > 0)
        QVERIFY2(qAbs(SplashScreen::scaleAt(t) - scale) < 1e-3, qPrintable(QString::number(SplashScreen::scaleAt(t))));
    // Fade-in is ease-out: ahead of linear halfway through.
    QVERIFY(SplashScreen::opacityAt(0.175) > 0.5);
    QVERIFY(SplashScreen::opacityAt(0.825) < 1.0);
}

void TestSplashRouting::routes_data()
{
    QTest::addColumn<QString>("saved"); // "none", "verified", "unreachable", "foreign"
    QTest::addColumn<QString>("expectedScreen");
    QTest::newRow("no saved appliance") << "none" << "ServerSelectScreen";
    QTest::newRow("verified appliance") << "verified" << "WindowsWebScreen";
    QTest::newRow("unreachable appliance") << "unreachable" << "ServerSelectScreen";
    QTest::newRow("not an appliance") << "foreign" << "ServerSelectScreen";
}

void TestSplashRouting::routes()
{
    QFETCH(QString, saved);
    QFETCH(QString, expectedScreen);

    TempPrefs prefs;
    DevboxProcess devbox;
    if (saved == "verified" || saved == "foreign") {
        QString error;
        QVERIFY2(devbox.start(saved == "foreign" ? QStringList{"--title", "Printer"} : QStringList{}, 0, false, &error),
                 qPrintable(error));
        PrefsService::saveLastServer(OrvaneServer(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), devbox.port()));
    } else if (saved == "unreachable") {
        PrefsService::saveLastServer(
            OrvaneServer(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), DevboxProcess::unusedPort()));
    }

    QElapsedTimer clock;
    clock.start();
    auto app = std::make_unique<OrvaneZavudoApp>();
    app->resize(800, 500);
    app->show();
    Navigator *navigator = app->navigator();
    auto *splash = qobject_cast<SplashScreen *>(navigator->top());
    QVERIFY(splash);
    QVERIFY(splash->introStarted());
    QSignalSpy navigations(navigator, &Navigator::topChanged);

    QTRY_COMPARE_WITH_TIMEOUT(navigations.size(), 1, 10000);
    // Never before the intro's 1200 ms step.
    QVERIFY(clock.elapsed() >= SplashScreen::kIntroStepMs);
    QWidget *next = navigator->top();
    QCOMPARE(next->objectName(), expectedScreen);
    if (expectedScreen == "WindowsWebScreen")
        QCOMPARE(qobject_cast<WindowsWebScreen *>(next)->server().name(), QStringLiteral("Lab"));

    // The web engine asked nothing of an address that failed its check.
    if (saved == "foreign")
        QCOMPARE(firstEngineRequest(devbox.requests()), qsizetype(-1));

    // The splash goes once the 500 ms fade has run, and the animation's own end changes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!navigator->transitionRunning(), 2000);
    QTest::qWait(SplashScreen::kControllerMs - SplashScreen::kIntroStepMs + 200);
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(navigator->top(), next);
}

void TestSplashRouting::pageLoadsOnlyAfterTheIdentityCheck()
{
    TempPrefs prefs;
    DevboxProcess devbox;
    // A slow heartbeat: the web engine is up long before the check ends, and a page asked for
    // before the answer would be logged before it (the devbox logs each request as it answers).
    QString error;
    QVERIFY2(devbox.start({"--delay", "/api/heartbeat=2000"}, 0, false, &error), qPrintable(error));
    PrefsService::saveLastServer(OrvaneServer(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), devbox.port()));

    auto app = std::make_unique<OrvaneZavudoApp>();
    app->resize(800, 500);
    app->show();
    auto *splash = qobject_cast<SplashScreen *>(app->navigator()->top());
    QVERIFY(splash);
    QSignalSpy chosen(splash, &SplashScreen::routeChosen);
    // The engine starts behind the first frame, while the check is still waiting for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(splash->firstFrameShown(), 5000);
    QVERIFY(!splash->routeDecided());
    QVERIFY(!splash->webShellMade());

    QTRY_COMPARE_WITH_TIMEOUT(chosen.size(), 1, 10000);
    QVERIFY(splash->webShellMade());
    QTRY_VERIFY_WITH_TIMEOUT(firstEngineRequest(devbox.requests()) >= 0, 30000);
    const QList<QJsonObject> requests = devbox.requests();
    const qsizetype heartbeat = indexOfPath(requests, QStringLiteral("/api/heartbeat"));
    QVERIFY(heartbeat >= 0);
    QVERIFY2(heartbeat < firstEngineRequest(requests), "the page was asked for before the appliance proved itself");
}

void TestSplashRouting::introStepLeft_data()
{
    QTest::addColumn<int>("startedMsAgo"); // -1: no process start known
    QTest::addColumn<int>("leftMs");
    QTest::newRow("no process start: the whole step") << -1 << SplashScreen::kIntroStepMs;
    QTest::newRow("just started") << 0 << SplashScreen::kIntroStepMs;
    QTest::newRow("window up 400 ms after the start") << 400 << SplashScreen::kIntroStepMs - 400;
    QTest::newRow("exactly the step") << SplashScreen::kIntroStepMs << 0;
    QTest::newRow("a start slower than the step") << 5000 << 0;
    QTest::newRow("a start in the future counts as now") << -300 << SplashScreen::kIntroStepMs;
}

void TestSplashRouting::introStepLeft()
{
    QFETCH(int, startedMsAgo);
    QFETCH(int, leftMs);
    const SplashScreen::Clock::time_point now = SplashScreen::Clock::now();
    std::optional<SplashScreen::Clock::time_point> start;
    if (startedMsAgo != -1)
        start = now - std::chrono::milliseconds(startedMsAgo);
    QCOMPARE(SplashScreen::introStepLeft(start, now).count(), leftMs);
}

void TestSplashRouting::introCountsFromTheProcessStart()
{
    TempPrefs prefs; // no saved appliance: the route is known at once
    Navigator navigator;
    QElapsedTimer clock;
    clock.start();
    auto *splash = new SplashScreen(nullptr, SplashScreen::Clock::now() - 1100ms);
    navigator.push(splash);
    QSignalSpy navigations(&navigator, &Navigator::topChanged);
    QTRY_COMPARE_WITH_TIMEOUT(navigations.size(), 1, 5000);
    // 100 ms were left of the step, not the whole 1200.
    QVERIFY2(clock.elapsed() < SplashScreen::kIntroStepMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(navigator.top()->objectName(), QStringLiteral("ServerSelectScreen"));
}

void TestSplashRouting::introAfterAnUnlockRunsInFull()
{
    TempPrefs prefs;
    LockGate::unlocked().set(false);
    Navigator navigator;
    // The process started long ago, but nothing of the splash was seen before the unlock.
    auto *splash = new SplashScreen(nullptr, SplashScreen::Clock::now() - 5000ms);
    navigator.push(splash);
    QSignalSpy navigations(&navigator, &Navigator::topChanged);
    QElapsedTimer clock;
    clock.start();
    LockGate::unlocked().set(true);
    QVERIFY(splash->introStarted());
    QTRY_COMPARE_WITH_TIMEOUT(navigations.size(), 1, 5000);
    QVERIFY(clock.elapsed() >= SplashScreen::kIntroStepMs);
}

void TestSplashRouting::introWaitsForUnlock()
{
    TempPrefs prefs;
    LockGate::unlocked().set(false);
    auto app = std::make_unique<OrvaneZavudoApp>();
    auto *splash = qobject_cast<SplashScreen *>(app->navigator()->top());
    QVERIFY(splash);
    QTRY_VERIFY(splash->routeDecided());
    QTest::qWait(SplashScreen::kIntroStepMs + 300);
    QVERIFY(!splash->introStarted());
    QVERIFY(!splash->navigated());

    LockGate::unlocked().set(true);
    QVERIFY(splash->introStarted());
    QTRY_COMPARE_WITH_TIMEOUT(app->navigator()->top()->objectName(), QStringLiteral("ServerSelectScreen"), 5000);
}

void TestSplashRouting::noNavigationOnceTheSplashIsGone()
{
    TempPrefs prefs;
    Navigator navigator;
    auto *splash = new SplashScreen;
    navigator.push(splash);
    QSignalSpy navigations(&navigator, &Navigator::topChanged);
    // Something else takes the splash's place before its step ends.
    navigator.replaceAll(new QWidget);
    QTest::qWait(SplashScreen::kIntroStepMs + 300);
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigator.depth(), 1);
}

QTEST_MAIN(TestSplashRouting)
#include "test_splash_routing.moc"

#include "DevboxProcess.h"
#include "OrvaneZavudoApp.h"
#include "TempPrefs.h"
#include "screens/LockGate.h"
#include "screens/SplashScreen.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/EdgeVerifier.h"
#include "services/ManualClock.h"
#include "services/PrefsService.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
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

std::chrono::milliseconds ms(int count)
{
    return std::chrono::milliseconds(count);
}
} // namespace

// The splash's times run on a manual clock, installed afresh for every test; the identity check's
// answers come in real time from the devbox.
class TestSplashRouting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void motionCurves_data();
    void motionCurves();
    void motionRunsOnTheClock();
    void routes_data();
    void routes();
    void stalledApplianceLeavesAtItsCheckLimit();
    void pageLoadsOnlyAfterTheIdentityCheck();
    void introStepLeft_data();
    void introStepLeft();
    void introCountsFromTheProcessStart();
    void introAfterAnUnlockRunsInFull();
    void introWaitsForUnlock();
    void noNavigationOnceTheSplashIsGone();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void TestSplashRouting::init()
{
    m_clock = std::make_unique<ManualClock>();
    appclock::install(m_clock.get());
    LockGate::unlocked().set(true);
}

void TestSplashRouting::cleanup()
{
    // What a test left to be deleted goes while its clock is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    appclock::install(nullptr);
    m_clock.reset();
}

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

void TestSplashRouting::motionRunsOnTheClock()
{
    TempPrefs prefs;
    SplashScreen splash;
    QCOMPARE(splash.progress(), 0.0);
    // Drawn frame by frame: within a frame of the controller's point.
    m_clock->advance(840ms);
    QVERIFY2(qAbs(splash.progress() - 0.35) <= double(SplashScreen::kFrameIntervalMs) / SplashScreen::kControllerMs,
             qPrintable(QString::number(splash.progress())));
    m_clock->advance(ms(SplashScreen::kControllerMs - 840 - 1));
    QVERIFY(splash.progress() < 1.0);
    m_clock->advance(1ms);
    QCOMPARE(splash.progress(), 1.0);
    QVERIFY(splash.introDone());
    // Ended: no frames after it.
    QCOMPARE(m_clock->activeTimerCount(), 0);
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

    auto app = std::make_unique<OrvaneZavudoApp>();
    app->resize(800, 500);
    app->show();
    Navigator *navigator = app->navigator();
    const QPointer<SplashScreen> splash = qobject_cast<SplashScreen *>(navigator->top());
    QVERIFY(splash);
    QVERIFY(splash->introStarted());
    QSignalSpy navigations(navigator, &Navigator::topChanged);

    // The decision comes in real time; the hand-over waits for the intro's step on the clock.
    QTRY_VERIFY_WITH_TIMEOUT(splash->routeDecided(), 10000);
    m_clock->advance(ms(SplashScreen::kIntroStepMs - 1));
    QCoreApplication::processEvents();
    QCOMPARE(navigations.size(), 0);
    m_clock->advance(1ms);
    QTRY_COMPARE(navigations.size(), 1);
    QWidget *next = navigator->top();
    QCOMPARE(next->objectName(), expectedScreen);
    if (expectedScreen == "WindowsWebScreen")
        QCOMPARE(qobject_cast<WindowsWebScreen *>(next)->server().name(), QStringLiteral("Lab"));

    // The web engine asked nothing of an address that failed its check.
    if (saved == "foreign")
        QCOMPARE(firstEngineRequest(devbox.requests()), qsizetype(-1));

    // The animation's own end, while the splash is still fading out, changes nothing.
    QVERIFY(navigator->transitionRunning());
    m_clock->advance(ms(SplashScreen::kControllerMs - SplashScreen::kIntroStepMs));
    QVERIFY(splash && splash->progress() == 1.0);
    // The splash goes once the 500 ms fade has run.
    QTRY_VERIFY_WITH_TIMEOUT(!navigator->transitionRunning(), 2000);
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigator->depth(), 1);
    QCOMPARE(navigator->top(), next);
}

void TestSplashRouting::stalledApplianceLeavesAtItsCheckLimit()
{
    TempPrefs prefs;
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({"--delay", "/=600000"}, 0, false, &error), qPrintable(error));
    PrefsService::saveLastServer(OrvaneServer(QStringLiteral("Lab"), QStringLiteral("127.0.0.1"), devbox.port()));

    auto app = std::make_unique<OrvaneZavudoApp>();
    app->resize(800, 500);
    app->show();
    auto *splash = qobject_cast<SplashScreen *>(app->navigator()->top());
    QVERIFY(splash);
    // The intro's step and its motion pass; the splash stays on black until the check ends.
    m_clock->advance(ms(SplashScreen::kControllerMs));
    QVERIFY(splash->introDone());
    const std::chrono::milliseconds checkLeft = EdgeVerifier::kRootLimit - ms(SplashScreen::kControllerMs);
    m_clock->advance(checkLeft - 1ms);
    QCoreApplication::processEvents();
    QVERIFY(!splash->routeDecided());
    QVERIFY(!splash->navigated());
    m_clock->advance(1ms);
    QTRY_VERIFY(splash->navigated());
    QCOMPARE(app->navigator()->top()->objectName(), QStringLiteral("ServerSelectScreen"));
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
    const std::chrono::milliseconds now(100'000);
    std::optional<std::chrono::milliseconds> start;
    if (startedMsAgo != -1)
        start = now - ms(startedMsAgo);
    QCOMPARE(SplashScreen::introStepLeft(start, now).count(), leftMs);
}

void TestSplashRouting::introCountsFromTheProcessStart()
{
    TempPrefs prefs; // no saved appliance: the route is known at once
    Navigator navigator;
    m_clock->advance(5000ms);
    auto *splash = new SplashScreen(nullptr, m_clock->monotonic() - 1100ms);
    navigator.push(splash);
    QSignalSpy navigations(&navigator, &Navigator::topChanged);
    // 100 ms were left of the step, not the whole 1200.
    m_clock->advance(99ms);
    QCoreApplication::processEvents();
    QCOMPARE(navigations.size(), 0);
    m_clock->advance(1ms);
    QTRY_COMPARE(navigations.size(), 1);
    QCOMPARE(navigator.top()->objectName(), QStringLiteral("ServerSelectScreen"));
}

void TestSplashRouting::introAfterAnUnlockRunsInFull()
{
    TempPrefs prefs;
    LockGate::unlocked().set(false);
    Navigator navigator;
    m_clock->advance(10'000ms);
    // The process started long ago, but nothing of the splash was seen before the unlock.
    auto *splash = new SplashScreen(nullptr, m_clock->monotonic() - 5000ms);
    navigator.push(splash);
    QSignalSpy navigations(&navigator, &Navigator::topChanged);
    m_clock->advance(3000ms);
    LockGate::unlocked().set(true);
    QVERIFY(splash->introStarted());
    m_clock->advance(ms(SplashScreen::kIntroStepMs - 1));
    QCoreApplication::processEvents();
    QCOMPARE(navigations.size(), 0);
    m_clock->advance(1ms);
    QTRY_COMPARE(navigations.size(), 1);
}

void TestSplashRouting::introWaitsForUnlock()
{
    TempPrefs prefs;
    LockGate::unlocked().set(false);
    auto app = std::make_unique<OrvaneZavudoApp>();
    auto *splash = qobject_cast<SplashScreen *>(app->navigator()->top());
    QVERIFY(splash);
    QTRY_VERIFY(splash->routeDecided());
    // Neither the step nor the motion runs under the lock.
    m_clock->advance(ms(SplashScreen::kControllerMs + 300));
    QCoreApplication::processEvents();
    QVERIFY(!splash->introStarted());
    QVERIFY(!splash->navigated());
    QCOMPARE(splash->progress(), 0.0);

    LockGate::unlocked().set(true);
    QVERIFY(splash->introStarted());
    m_clock->advance(ms(SplashScreen::kIntroStepMs));
    QTRY_COMPARE(app->navigator()->top()->objectName(), QStringLiteral("ServerSelectScreen"));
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
    // Past the step and the motion's end.
    m_clock->advance(ms(SplashScreen::kControllerMs + 300));
    QCoreApplication::processEvents();
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigator.depth(), 1);
}

QTEST_MAIN(TestSplashRouting)
#include "test_splash_routing.moc"

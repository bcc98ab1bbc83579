// A page that floods the user: alerts, notifications, and what shows outside the window while the app
// lock's cover is up. The devbox's page in the real web view, a notification daemon of the test's own.
#include "WebShellHarness.h"

#include "FakeUserVerifier.h"
#include "screens/LockGate.h"
#include "screens/web/PageAlerts.h"
#include "services/AppCover.h"
#include "services/ManualClock.h"
#include "services/NotificationService.h"
#include "services/PrefsService.h"
#include "services/web/bridge/PageNoticeLimit.h"
#include "ui/AlertDialog.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

using namespace webtest;
using namespace std::chrono_literals;

namespace {

// The alert dialogs open now, and their texts.
QStringList shownAlerts(QWidget *screen)
{
    QStringList texts;
    for (AlertDialog *dialog : screen->findChildren<AlertDialog *>()) {
        if (dialog->isVisible())
            texts << dialog->findChild<QLabel *>(QStringLiteral("alertText"))->text();
    }
    return texts;
}

// Closes the one alert open as a user would, with its OK button.
bool closeAlert(QWidget *screen)
{
    const QList<AlertDialog *> open = screen->findChildren<AlertDialog *>();
    for (AlertDialog *dialog : open) {
        if (!dialog->isVisible())
            continue;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->accessibleName() == u"OK") {
                button->click();
                return true;
            }
        }
    }
    return false;
}

QStringList summaries(NotificationServerProcess &daemon)
{
    QStringList texts;
    for (const QJsonObject &call : daemon.calls(QStringLiteral("Notify")))
        texts << call.value(QStringLiteral("args")).toArray().at(3).toString();
    return texts;
}

QString notice(const QString &title, const QString &body)
{
    return QStringLiteral("OVNotify.postMessage(JSON.stringify({title:'%1', body:'%2'}));").arg(title, body);
}

} // namespace

class TestWebFlood : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void alertFloodShowsOneAtATime();
    void pageNotificationsAreRateLimited();
    void coverHidesNotificationsAndHoldsMessages();

private:
    std::unique_ptr<FreshHome> m_home;
};

void TestWebFlood::initTestCase()
{
    m_home = std::make_unique<FreshHome>();
}

void TestWebFlood::init()
{
    forgetSession();
}

void TestWebFlood::cleanup()
{
    appclock::install(nullptr);
}

// 100 alerts in a row from the page: one dialog, 20 waiting, the rest dropped; the window goes on
// answering, and each close brings the next.
void TestWebFlood::alertFloodShowsOneAtATime()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(js(screen.get(), QStringLiteral("for (var i = 0; i < 100; ++i) alert('alert ' + i); 'went on'")).toString()
            == u"went on");
    // Every alert has arrived once the dropped ones are counted (messages arrive in order).
    PageAlerts *alerts = screen->alerts();
    QTRY_COMPARE(alerts->droppedUnreported(), 100 - 1 - PageAlerts::kMaxWaiting);
    QCOMPARE(alerts->waitingCount(), PageAlerts::kMaxWaiting);
    QTRY_COMPARE(shownAlerts(screen.get()), QStringList{QStringLiteral("alert 0")});
    QCOMPARE(screen->findChildren<AlertDialog *>().size(), 1);

    // The window still answers: the page runs scripts, the window draws; the display shows one dialog.
    QCOMPARE(js(screen.get(), QStringLiteral("document.title.length > 0")).toBool(), true);
    AlertDialog *dialog = alerts->current();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(!screen->grab().isNull());
    const QImage display = screen->screen()->grabWindow(0).toImage();
    QVERIFY(display.save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web_alert_flood.png"))));

    // Each close shows the next waiting one, in order, until the 20 waiting are through.
    for (int i = 1; i <= PageAlerts::kMaxWaiting; ++i) {
        QVERIFY(closeAlert(screen.get()));
        QTRY_COMPARE(shownAlerts(screen.get()), QStringList{QStringLiteral("alert %1").arg(i)});
    }
    // The queue has drained: the dropped ones were reported.
    QCOMPARE(alerts->waitingCount(), 0);
    QCOMPARE(alerts->droppedUnreported(), 0);
    QVERIFY(closeAlert(screen.get()));
    QTRY_VERIFY(shownAlerts(screen.get()).isEmpty());
    // The next alert is the page's new one: alert 21 and after were dropped, not kept.
    js(screen.get(), QStringLiteral("alert('after the flood')"));
    QTRY_COMPARE(shownAlerts(screen.get()), QStringList{QStringLiteral("after the flood")});
    QVERIFY(closeAlert(screen.get()));
    QTRY_VERIFY(screen->findChildren<AlertDialog *>().isEmpty());
}

// Notifications from the page (notices and generation alerts alike): 5 at once, then one a second.
void TestWebFlood::pageNotificationsAreRateLimited()
{
    ManualClock clock;
    appclock::install(&clock);
    START_DEVBOX(devbox, 0, {});
    START_NOTIFICATIONS(daemon);
    OPEN_SHELL(devbox.port());

    QString flood;
    for (int i = 0; i < 8; ++i)
        flood += notice(QStringLiteral("n%1").arg(i), QStringLiteral("body"));
    // The alert after them arrives once the notices have been handled.
    js(screen.get(), flood + QStringLiteral("alert('marker');"));
    QTRY_COMPARE(shownAlerts(screen.get()), QStringList{QStringLiteral("marker")});
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), PageNoticeLimit::kBurst);
    QVERIFY(closeAlert(screen.get()));

    // A generation alert counts too: dropped while the page is over its limit.
    js(screen.get(),
       QStringLiteral("OVJob.postMessage(JSON.stringify({event:'start', page:'lyrics'}));"
                      "OVJob.postMessage(JSON.stringify({event:'end', page:'lyrics'}));"
                      "alert('marker 2');"));
    QTRY_COMPARE(shownAlerts(screen.get()), QStringList{QStringLiteral("marker 2")});
    QVERIFY(closeAlert(screen.get()));

    // A second later the page may raise one more; the one after it waits for the next second.
    clock.advance(1000ms);
    js(screen.get(),
       notice(QStringLiteral("after a second"), QString()) + notice(QStringLiteral("too soon"), QString()));
    clock.advance(999ms);
    js(screen.get(),
       QStringLiteral("OVJob.postMessage(JSON.stringify({event:'start', page:'lyrics'}));"
                      "OVJob.postMessage(JSON.stringify({event:'end', page:'lyrics'}));"));
    clock.advance(1ms);
    js(screen.get(),
       QStringLiteral("OVJob.postMessage(JSON.stringify({event:'start', page:'lyrics'}));"
                      "OVJob.postMessage(JSON.stringify({event:'end', page:'lyrics'}));"));
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), PageNoticeLimit::kBurst + 2);
    QCOMPARE(summaries(daemon), (QStringList{"n0", "n1", "n2", "n3", "n4", "after a second", "Lyrics ready"}));
}

// Under the app lock's cover the desktop hears nothing of the page, and the screen's messages wait
// for the unlock; after it, both are as before.
void TestWebFlood::coverHidesNotificationsAndHoldsMessages()
{
    START_DEVBOX(devbox, 0, {});
    START_NOTIFICATIONS(daemon);
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    const std::optional<OrvaneServer> server =
        OrvaneServer::parse(QStringLiteral("%1:%2").arg(kHost).arg(devbox.port()));
    QWidget window;
    window.resize(1100, 720);
    auto *navigator = new Navigator;
    auto *screen = new WindowsWebScreen(*server, QStringLiteral("Orvane Edge Home"));
    QSignalSpy completed(screen, &WindowsWebScreen::navigationCompleted);
    navigator->push(screen);
    auto *gate = new LockGate(navigator, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gate);
    window.show();
    QVERIFY(gate->isLocked());
    QVERIFY2(waitForPage(screen, completed, 1, kFirstPageTimeoutMs), qPrintable(stateOf(screen)));

    js(screen, notice(QStringLiteral("Mira"), QStringLiteral("lunch at noon?")));
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), 1);
    QJsonArray args = daemon.calls(QStringLiteral("Notify")).last().value(QStringLiteral("args")).toArray();
    QCOMPARE(args.at(3).toString(), QStringLiteral("New activity in Orvane Zavudo"));
    QCOMPARE(args.at(4).toString(), QString());

    // The daemon refuses: the in-app message that stands in waits for the unlock.
    daemon.stop();
    QString error;
    QVERIFY2(daemon.start({QStringLiteral("--fail-notify")}, &error), qPrintable(error));
    js(screen, notice(QStringLiteral("Ada"), QStringLiteral("the build is green")));
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), 1);
    QCOMPARE(summaries(daemon), QStringList{QStringLiteral("New activity in Orvane Zavudo")});
    QTRY_VERIFY(screen->findChild<QObject *>(QStringLiteral("waitingSnack")));
    QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("snackText")));

    verifier->answer(platform::VerificationStatus::Verified);
    QTRY_VERIFY(!gate->isLocked());
    QTRY_VERIFY(screen->findChild<QLabel *>(QStringLiteral("snackText")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("snackText"))->text(),
             QString::fromUtf8("Ada \xE2\x80\x94 the build is green"));

    // Unlocked, the desktop shows what the page said.
    daemon.stop();
    QVERIFY2(daemon.start({}, &error), qPrintable(error));
    js(screen, notice(QStringLiteral("Mira"), QStringLiteral("lunch at noon?")));
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), 1);
    args = daemon.calls(QStringLiteral("Notify")).last().value(QStringLiteral("args")).toArray();
    QCOMPARE(args.at(3).toString(), QStringLiteral("Mira"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("lunch at noon?"));
    PrefsService::saveAppLock(false);
}

QTEST_MAIN(TestWebFlood)
#include "test_web_flood.moc"

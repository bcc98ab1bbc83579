/*
 * Drives the status screen against one devbox process that lives for the whole test case, while
 * each test runs its timers on a fresh manual clock. A test changes what the devbox answers by
 * setting per-path faults and checks the panels, messages, accessibility and notifications the
 * screen builds from those answers. openScreen is the usual entry point: it shows a screen and
 * waits until its poller has ended three polls. nextSlowCycle then moves the clock one slow period
 * and waits for the slow poll. Faults are cleared before the clock is uninstalled, so the next
 * test starts from the devbox's own answers.
 */
#include "AccessibleWalk.h"
#include "DevboxProcess.h"
#include "NotificationServerProcess.h"
#include "PageStandIn.h"
#include "Platform.h"
#include "Theme.h"
#include "linux/FreedesktopNotifier.h"
#include "screens/status/ChipRow.h"
#include "screens/status/GaugeRow.h"
#include "screens/status/Sparkline.h"
#include "screens/status/StatusLook.h"
#include "screens/status/StatusScreen.h"
#include "services/ManualClock.h"
#include "services/NotificationService.h"
#include "services/ReplyReader.h"
#include "services/status/StatusEndpoints.h"
#include "services/status/StatusPoller.h"
#include "services/web/PageFetchRoute.h"
#include "ui/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Builds the fault setFault takes to make a path answer with this text as a JSON body.
QJsonObject body(const QString &text)
{
    return {{"mode", "body"}, {"body", text}, {"content_type", "application/json"}};
}

// Every label named snackText under the screen; an empty list means no snack has appeared yet.
QStringList snacks(QWidget *screen)
{
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
        texts << label->text();
    return texts;
}

// Only labels visible relative to root count, and an accessible name wins over the shown text, so
// a check sees what would be read aloud.
QStringList labelTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name)) {
        if (label->isVisibleTo(root))
            texts << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
    }
    return texts;
}

// Shared by two tests. With a GPU temperature and power also sent, the expected temps row holds
// six chips: GPU and power first, then the first four sensors in the order written here (not
// alphabetical), rounded (41.5 → 42); ambient and vrm are not shown.
const char kSixSensors[] = R"({"nvme": 41.5, "cpu_package": 55, "gpu_hotspot": 68.5, "board": 38, "ambient": 24.4,
    "vrm": 49})";

} // namespace

class TestStatusScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void panelsShowWhatWasSent();
    void messagesBeforeTheFirstStatistics();
    void aPollUpdatesThePanelsInPlace();
    void everyTextIsReadable();
    void testNotification_data();
    void testNotification();
    void closingDuringAPoll();
    void backAndEscapeLeave();

private:
    // A status screen on the devbox, shown, with its first results applied.
    std::unique_ptr<StatusScreen> openScreen(bool waitForContent = true);
    bool nextSlowCycle(StatusScreen *screen);
    void clearFaults();

    // Started once in initTestCase; tests only change its answers through faults, which must be
    // cleared so they do not leak into the next test.
    DevboxProcess m_devbox;
    std::unique_ptr<ManualClock> m_clock;
};

// Registers a FreedesktopNotifier factory under that key; testNotification counts the Notify calls
// this leads to on the daemon it starts.
void TestStatusScreen::initTestCase()
{
    QString error;
    QVERIFY2(m_devbox.start({QStringLiteral("--companion-key-auth")}, 0, false, &error), qPrintable(error));
    platform::registerNotifier(QStringLiteral("freedesktop-notifications"),
                               [] { return std::make_unique<platform::FreedesktopNotifier>(); });
}

void TestStatusScreen::cleanupTestCase()
{
    m_devbox.stop();
}

void TestStatusScreen::init()
{
    // A fixed start makes elapsed times exact: a job sent with started_at 1699999990 is expected
    // to read "10s".
    m_clock = std::make_unique<ManualClock>(1'700'000'000'000);
    appclock::install(m_clock.get());
}

void TestStatusScreen::cleanup()
{
    // Faults go first, and the clock is uninstalled before it is freed so nothing holds a dangling
    // clock.
    clearFaults();
    appclock::install(nullptr);
    m_clock.reset();
}

void TestStatusScreen::clearFaults()
{
    // Every path a test here may fault; clearing one that was never set is harmless to the loop.
    for (const QString &path :
         {statusapi::kStats, statusapi::kServices, statusapi::kJobs, statusapi::kUsers, statusapi::kPushHealth})
        m_devbox.clearFault(path);
}

// Every failure returns nullptr, so callers only QVERIFY the result. The second argument becomes
// the title that everyTextIsReadable expects to be read.
std::unique_ptr<StatusScreen> TestStatusScreen::openScreen(bool waitForContent)
{
    auto screen = std::make_unique<StatusScreen>(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()),
        QStringLiteral("Orvane Edge Home"));
    // Listened to before the event loop runs: the first polls are under way already.
    QSignalSpy ended(screen->poller(), &StatusPoller::ended);
    screen->resize(900, 800);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get()))
        return nullptr;
    // The first fast poll, slow cycle and push health read.
    if (!QTest::qWaitFor([&] { return ended.size() >= 3; }, 15000))
        return nullptr;
    // With waitForContent false, a screen still showing a message is returned as it is, for the
    // message tests.
    if (waitForContent && screen->body() != CompanionFrame::Body::Content)
        return nullptr;
    return screen;
}

// The spy is made before the clock moves so an end that comes at once is still counted. Fast polls
// that end meanwhile are ignored; only an ended signal carrying Poll::Slow counts, and false means
// none came within 15 s of real time.
bool TestStatusScreen::nextSlowCycle(StatusScreen *screen)
{
    QSignalSpy ended(screen->poller(), &StatusPoller::ended);
    m_clock->advance(statusapi::kSlowPeriod);
    return QTest::qWaitFor(
        [&] {
            return std::any_of(ended.cbegin(), ended.cend(), [](const QList<QVariant> &signal) {
                return signal.at(0).value<StatusPoller::Poll>() == StatusPoller::Poll::Slow;
            });
        },
        15000);
}

void TestStatusScreen::panelsShowWhatWasSent()
{
    // Each case sets its bodies, opens a fresh screen, runs its check and clears the faults before
    // the next case.
    struct Case {
        const char *name;
        QMap<QString, QString> bodies; // path → JSON sent
        std::function<void(StatusScreen *)> check;
    };
    const QColor accent = theme::kAccent, orange = statuslook::kOrange, red = statuslook::kRed;
    const QList<Case> cases{
        {"thresholds follow the value as sent",
         {{statusapi::kStats, R"({"cpu_percent": 69.5, "gpu_percent": 70, "memory_percent": 89.9, "swap_percent": 90,
             "disk_percent": 150, "memory_used_gb": 12.5, "memory_total_gb": 64, "disk_used_gb": 1234567,
             "disk_total_gb": 2000000,
             "history": {"cpu": [1, 2, 3], "gpu": [0, 50, 100, 25], "disk": [1, 2, 3, 4, 5]}})"}},
         [&](StatusScreen *screen) {
             const QList<GaugeRow *> gauges = screen->gauges();
             QStringList texts;
             QList<QColor> colours;
             QList<double> fractions;
             for (GaugeRow *gauge : gauges) {
                 texts << gauge->percentText();
                 colours << gauge->colour();
                 fractions << gauge->fraction();
             }
             QCOMPARE(texts, (QStringList{"70%", "70%", "90%", "90%", "150%"}));
             // Colour follows the raw value, not the rounded text: 69.5 reads "70%" but stays
             // accent while 70 is orange, and 89.9 reads "90%" but stays orange while 90 is red.
             // Disk's 150 keeps "150%" but its fraction is clamped to 1.0.
             QCOMPARE(colours, (QList<QColor>{accent, orange, orange, red, red}));
             QCOMPARE(fractions, (QList<double>{0.695, 0.70, 0.899, 0.90, 1.0}));
             QCOMPARE(gauges[2]->detailText(), QStringLiteral("12.5 / 64 GB"));
             // Large sizes print in full, with no exponent; CPU has no detail line.
             QCOMPARE(gauges[4]->detailText(), QStringLiteral("1234567 / 2000000 GB"));
             QCOMPARE(gauges[0]->detailText(), QString());
             // Three values draw nothing; four reach from edge to edge; Disk never has a line.
             const QSizeF box = gauges[1]->sparkline()->size();
             QVERIFY(Sparkline::points(gauges[0]->sparkline()->series(), box).isEmpty());
             // Four GPU values span the width at thirds: x = i·w/3 and y = h·(1 − v/100), so 100
             // reaches the top at 2w/3 and 25 ends at 0.75h.
             const QList<QPointF> line = Sparkline::points(gauges[1]->sparkline()->series(), box);
             QCOMPARE(line.size(), 4);
             QCOMPARE(line.first(), QPointF(0, box.height()));
             QCOMPARE(line.last(), QPointF(box.width(), box.height() * 0.75));
             QCOMPARE(line[2], QPointF(box.width() * 2 / 3, 0));
             // The line takes its gauge's colour, here orange for 70.
             QCOMPARE(gauges[1]->sparkline()->colour(), orange);
             // Disk sent five history values, yet its series stays empty.
             QVERIFY(gauges[4]->sparkline()->series().isEmpty());
         }},
        {"below zero, temperatures and power",
         {{statusapi::kStats,
           QStringLiteral(R"({"cpu_percent": -10, "gpu_temp_c": 61.5, "gpu_power_mw": 750,
             "temps_c": %1})")
               .arg(QString::fromUtf8(kSixSensors))}},
         [&](StatusScreen *screen) {
             // A negative value clamps only the bar; the text keeps "-10%".
             QCOMPARE(screen->gauges()[0]->fraction(), 0.0);
             QCOMPARE(screen->gauges()[0]->percentText(), QStringLiteral("-10%"));
             const auto *temps = screen->findChild<QWidget *>(QStringLiteral("tempsPanel"));
             QVERIFY(temps->isVisibleTo(screen));
             // 750 mW reads as "0.8 W"; 61.5 °C rounds to 62.
             QCOMPARE(
                 temps->findChild<ChipRow *>()->texts(),
                 (QStringList{"GPU 62°C", "0.8 W", "nvme 42°C", "cpu_package 55°C", "gpu_hotspot 69°C", "board 38°C"}));
         }},
        {"only openwebui, an empty display name",
         {{statusapi::kStats, R"({"cpu_percent": 1})"},
          {statusapi::kServices, R"({"openwebui": {"state": "started"}})"},
          {statusapi::kJobs, R"({"jobs": [{"type": "image", "display_name": "", "username": "demo",
              "started_at": 1699999990}]})"},
          {statusapi::kUsers, R"({"users": [{"display_name": "", "username": "demo"}]})"}},
         [&](StatusScreen *screen) {
             // With openwebui the only service sent, the services panel is hidden; with no temps_c
             // the temps panel is hidden as well.
             QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("servicesPanel"))->isVisibleTo(screen));
             QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("tempsPanel"))->isVisibleTo(screen));
             // An empty display_name is shown as it is after the dash, not replaced by the
             // username, while the online chip below falls back to the username.
             QCOMPARE(labelTexts(screen, QStringLiteral("job")), QStringList{QStringLiteral("IMAGE — ")});
             QCOMPARE(labelTexts(screen, QStringLiteral("elapsed")), QStringList{QStringLiteral("10s")});
             QCOMPARE(screen->findChild<ChipRow *>(QStringLiteral("online"))->texts(), QStringList{"demo"});
         }},
        {"markup is shown as text",
         {{statusapi::kStats, R"({"uptime": "<b>3d</b>", "temps_c": {"<i>x</i>": 20}})"},
          {statusapi::kServices, R"({"<img src=x>": {"state": "<u>on</u>"}})"},
          {statusapi::kJobs, R"({"jobs": [{"type": "<s>a</s>", "username": "<h1>me</h1>"}]})"}},
         [&](StatusScreen *screen) {
             QCOMPARE(screen->uptime(), QStringLiteral("up <b>3d</b>"));
             QCOMPARE(labelTexts(screen, QStringLiteral("serviceName")), QStringList{"<img src=x>"});
             QCOMPARE(labelTexts(screen, QStringLiteral("serviceState")), QStringList{"<u>on</u>"});
             // The job type is uppercased even inside markup ("<s>a</s>" → "<S>A</S>"); with no
             // display_name the username follows the dash.
             QCOMPARE(labelTexts(screen, QStringLiteral("job")), QStringList{"<S>A</S> — <h1>me</h1>"});
             // Any non-empty label must be plain text, so markup can never be rendered.
             for (QLabel *label : screen->findChildren<QLabel *>()) {
                 if (!label->text().isEmpty())
                     QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
             }
         }},
        {"push health: only the boolean true is configured",
         {{statusapi::kPushHealth, R"({"configured": "true", "devices": 3})"}},
         [&](StatusScreen *screen) {
             // The string "true" is not the boolean true, so the box counts as not configured.
             QVERIFY(labelTexts(screen, QStringLiteral("diagnosticValue")).contains("not configured on this box"));
         }},
        {"push health without a count",
         {{statusapi::kPushHealth, R"({"configured": true})"}},
         [&](StatusScreen *screen) {
             const QStringList values = labelTexts(screen, QStringLiteral("diagnosticValue"));
             // A missing device count reads as 0.
             QVERIFY2(values.contains("configured — 0 device(s)"), qPrintable(values.join(u'|')));
             QVERIFY(values.contains(QStringLiteral("127.0.0.1:%1 (secure gateway)").arg(m_devbox.port())));
             QVERIFY(values.contains("not connected"));
         }},
    };
    for (const Case &c : cases) {
        for (auto it = c.bodies.cbegin(); it != c.bodies.cend(); ++it)
            QVERIFY(m_devbox.setFault(it.key(), body(it.value())));
        const std::unique_ptr<StatusScreen> screen = openScreen();
        QVERIFY2(screen, c.name);
        c.check(screen.get());
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the failure is
        // checked here to stop the loop and name the case.
        if (QTest::currentTestFailed())
            QFAIL(c.name);
        clearFaults();
    }
}

void TestStatusScreen::messagesBeforeTheFirstStatistics()
{
    // The first answer cannot be used, so the screen shows a message instead of panels, with no
    // uptime.
    QVERIFY(m_devbox.setFault(statusapi::kStats, QJsonObject{{"mode", "page"}, {"blank_line", true}}));
    std::unique_ptr<StatusScreen> screen = openScreen(false);
    QVERIFY(screen);
    QCOMPARE(screen->body(), CompanionFrame::Body::Message);
    QCOMPARE(screen->message(), replyreader::kSignInText);
    QVERIFY(screen->uptime().isEmpty());

    QVERIFY(m_devbox.setFault(statusapi::kStats, QJsonObject{{"mode", "status"}, {"status", 401}, {"type", "json"}}));
    // Assigning a new screen destroys the previous one first.
    screen = openScreen(false);
    QVERIFY(screen);
    QCOMPARE(screen->message(), QStringLiteral("Could not reach the appliance. Exception: HTTP 401"));
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/status-message.png"));

    // The next good answer shows the panels.
    QVERIFY(m_devbox.clearFault(statusapi::kStats));
    QVERIFY(nextSlowCycle(screen.get()));
    QTRY_COMPARE(screen->body(), CompanionFrame::Body::Content);
}

void TestStatusScreen::aPollUpdatesThePanelsInPlace()
{
    // The devbox's own moving values: panels with chips, jobs, users and services.
    const std::unique_ptr<StatusScreen> screen = openScreen();
    QVERIFY(screen);
    QCoreApplication::processEvents();
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/status-screen.png"));
    // Every widget before the polls; each one must still exist after six slow cycles.
    const QList<QWidget *> before = screen->findChildren<QWidget *>();
    QSignalSpy changed(screen->poller(), &StatusPoller::changed);
    for (int i = 0; i < 6; ++i)
        QVERIFY(nextSlowCycle(screen.get()));
    QVERIFY(changed.size() >= 6);
    // Lists no longer than before reuse their rows: not one widget was made or removed.
    QList<QWidget *> after = screen->findChildren<QWidget *>();
    for (QWidget *widget : before)
        QVERIFY(after.removeOne(widget));
    // Widgets that appeared can only be added chips, service rows or rows under jobsPanel, since
    // the devbox's values can lengthen those lists.
    for (QWidget *added : after)
        QVERIFY2(added->objectName() == QLatin1String("chip") || added->objectName() == QLatin1String("service")
                     || added->parentWidget()->objectName() == QLatin1String("jobsPanel"),
                 qPrintable(added->metaObject()->className()));
}

void TestStatusScreen::everyTextIsReadable()
{
    QVERIFY(m_devbox.setFault(statusapi::kStats,
                              body(QStringLiteral(R"({"cpu_percent": 42, "uptime": "3d 4h",
        "memory_used_gb": 12.5, "memory_total_gb": 64, "gpu_temp_c": 61.5, "temps_c": %1})")
                                       .arg(QString::fromUtf8(kSixSensors)))));
    QVERIFY(m_devbox.setFault(statusapi::kJobs, body(R"({"jobs": [{"type": "music", "display_name": "Mira",
        "started_at": 1699999990}]})")));
    const std::unique_ptr<StatusScreen> screen = openScreen();
    QVERIFY(screen);
    QStringList read;
    QStringList unnamedControls;
    // Hidden nodes are skipped, and every button without a name is collected by object name so a
    // failure lists them.
    walkAccessible(screen.get(), [&](QAccessibleInterface *node) {
        if (node->state().invisible)
            return;
        for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
            read << node->text(kind);
        const QAccessible::Role role = node->role();
        if ((role == QAccessible::Button || role == QAccessible::PushButton) && node->text(QAccessible::Name).isEmpty())
            unnamedControls << node->object()->objectName();
    });
    for (const char *expected : {"Orvane Edge Home",
                                 "Back",
                                 "up 3d 4h",
                                 "CPU",
                                 "42%",
                                 "CPU usage",
                                 "12.5 / 64 GB",
                                 "GPU 62°C",
                                 "nvme 42°C",
                                 "ACTIVE GENERATIONS (1)",
                                 "MUSIC — Mira",
                                 "10s",
                                 "SERVICES",
                                 "AI Voice",
                                 "started",
                                 "DIAGNOSTICS",
                                 "Connection",
                                 "not connected",
                                 "needs attention",
                                 "Send test notification"}) {
        QVERIFY2(read.contains(QString::fromUtf8(expected)), expected);
    }
    QVERIFY2(unnamedControls.isEmpty(), qPrintable(unnamedControls.join(u',')));
    // Read, and shown: the uptime takes its room in the header.
    const auto *uptime = screen->findChild<QLabel *>(QStringLiteral("uptime"));
    // The uptime label must be at least as wide as its text, so it is not cut off.
    QTRY_VERIFY(uptime->isVisible() && uptime->width() >= uptime->fontMetrics().horizontalAdvance(uptime->text()));

    // Every control is reached with Tab.
    QWidget *back = screen->findChild<QToolButton *>(QStringLiteral("back"));
    QPushButton *test = screen->findChild<QPushButton *>(QStringLiteral("testNotification"));
    // Activating the window first lets focus be set and moved by the key clicks.
    screen->activateWindow();
    back->setFocus();
    QTRY_VERIFY(back->hasFocus());
    // Each Tab goes to whichever widget has focus now; ten presses is the limit for reaching the
    // test button from Back.
    for (int i = 0; i < 10 && !test->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(test->hasFocus());
}

void TestStatusScreen::testNotification_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<QString>("message"); // the start of the snack's text
    QTest::newRow("sent") << QStringList{} << false << "Sent — a system notification should have appeared.";
    QTest::newRow("failed") << QStringList{"--fail-notify"} << false << "Notification failed: ";
    // This row's message is never checked, since the closeFirst branch returns before the snack
    // check.
    QTest::newRow("the screen closed first") << QStringList{"--never-answer", "Notify"} << true << "";
}

void TestStatusScreen::testNotification()
{
    QFETCH(QStringList, options);
    QFETCH(bool, closeFirst);
    QFETCH(QString, message);
    NotificationServerProcess daemon;
    QString error;
    QVERIFY2(daemon.start(options, &error), qPrintable(error));
    std::unique_ptr<StatusScreen> screen = openScreen();
    QVERIFY(screen);
    auto *button = screen->findChild<QPushButton *>(QStringLiteral("testNotification"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The screen goes only after the daemon has received the call, so the call is truly pending
    // when it does.
    if (closeFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(daemon.count(QStringLiteral("Notify")), 1, 15000);
        screen.reset();
        // The system never answers: the call ends at its time limit, with nobody left to tell.
        m_clock->advance(2min);
        QCoreApplication::processEvents();
        const QWidgetList all = QApplication::allWidgets();
        // No widget named snack may exist anywhere in the application, not just under the closed
        // screen.
        QVERIFY(std::none_of(all.cbegin(), all.cend(), [](QWidget *w) { return w->objectName() == "snack"; }));
        daemon.stop();
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!snacks(screen.get()).isEmpty(), 15000);
    QVERIFY2(snacks(screen.get()).value(0).startsWith(message), qPrintable(snacks(screen.get()).join(u'|')));
    // The daemon reports each call on its own line, which may come after its answer.
    QTRY_COMPARE(daemon.count(QStringLiteral("Notify")), 1);
    const QList<QJsonObject> notes = daemon.calls(QStringLiteral("Notify"));
    // The first Notify call's arguments must include the screen's test title and body.
    const QJsonArray args = notes[0][QStringLiteral("args")].toArray();
    QVERIFY(args.contains(StatusScreen::kTestTitle));
    QVERIFY(args.contains(StatusScreen::kTestBody));
    daemon.stop();
}

void TestStatusScreen::closingDuringAPoll()
{
    // Requests through a page that holds them: the screen goes while all of them are on their way.
    PageStandIn page;
    // Holding keeps every request pending until letGo.
    page.hold = true;
    const PageFetchRoute::Handle route = PageFetchRoute::install(page.function());
    auto screen = std::make_unique<StatusScreen>(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()), QString());
    // An empty name passed to the constructor gives the default title.
    QCOMPARE(screen->title(), QStringLiteral("Box status"));
    // Five requests pending at once before the screen is destroyed.
    QTRY_COMPARE(page.asked.size(), 5);
    QPointer<StatusPoller> poller = screen->poller();
    screen.reset();
    // The poller is gone with its screen.
    QVERIFY(!poller);
    // The page still answers every request; nothing is left to apply them to, and nothing breaks.
    page.letGo();
    QTRY_COMPARE_WITH_TIMEOUT(page.answered, 5, 15000);
    // Nothing started by the screen is still waiting on the clock.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestStatusScreen::backAndEscapeLeave()
{
    Navigator navigator;
    navigator.resize(900, 700);
    auto *base = new QWidget;
    navigator.push(base);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    // Both ways out, the Back button and Escape, are tried with a new screen each time.
    for (const bool escape : {false, true}) {
        auto *screen = new StatusScreen(
            OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()), QString());
        QPointer<StatusScreen> guard(screen);
        navigator.push(screen);
        QCOMPARE(navigator.depth(), 2);
        if (escape) {
            QTest::keyClick(screen, Qt::Key_Escape);
        } else {
            QTest::mouseClick(screen->findChild<QToolButton *>(QStringLiteral("back")), Qt::LeftButton);
        }
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.top(), base);
        // The screen may be deleted after the pop, so its deletion is waited for.
        QTRY_VERIFY(!guard);
    }
}

QTEST_MAIN(TestStatusScreen)
#include "test_status_screen.moc"

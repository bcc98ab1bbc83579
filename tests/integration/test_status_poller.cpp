/*
 * Drives StatusPoller against the devbox process with time under test control: init starts the
 * devbox with companion-key auth and installs a ManualClock, so polls start only when a test
 * advances the clock. startPolling builds the poller, optionally routing its requests through a
 * PageStandIn, spies on its ended and changed signals and waits until the first Fast, Slow and
 * PushHealth polls have ended. Faults set on devbox paths decide each answer, and the tests check
 * the poller's state, its change count and the devbox's request log. cleanup undoes it all before
 * the next test row.
 */
#include "DevboxProcess.h"
#include "PageStandIn.h"
#include "services/ManualClock.h"
#include "services/ReplyReader.h"
#include "services/status/StatusEndpoints.h"
#include "services/status/StatusPoller.h"
#include "services/web/PageFetchRoute.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

OrvaneServer serverAt(int port)
{
    return OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), port);
}

// A devbox fault that answers with this status code; type picks the kind of body, json unless a
// row passes html.
QJsonObject status(int code, const QString &type = QStringLiteral("json"))
{
    return {{"mode", "status"}, {"status", code}, {"type", type}};
}

// A devbox fault that answers 200 with exactly this text as JSON, so a test controls the shape the
// poller parses.
QJsonObject body(const QString &text)
{
    return {{"mode", "body"}, {"body", text}, {"content_type", "application/json"}};
}

// How the requests go: directly with the access key, or through a page that makes them itself.
enum class Way { Direct, ThroughThePage };

} // namespace

class TestStatusPoller : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aFirstCycleFillsEverything_data();
    void aFirstCycleFillsEverything();
    void firstFailuresSayWhy_data();
    void firstFailuresSayWhy();
    void laterFailuresKeepTheValues();
    void slowCycleRules_data();
    void slowCycleRules();
    void aRequestThatFailsDropsTheWholeSlowCycle_data();
    void aRequestThatFailsDropsTheWholeSlowCycle();
    void timersAndThePushHealthReadOnce();

private:
    // A poller on the devbox, started, its first polls ended.
    bool startPolling(Way way = Way::Direct);
    // Moves the clock on by step and waits for the poll that starts then to end.
    bool nextPoll(std::chrono::milliseconds step, StatusPoller::Poll poll);
    // How many polls of that kind have ended; waits until count have.
    int endsOf(StatusPoller::Poll poll) const;
    bool waitForEnds(StatusPoller::Poll poll, int count);

    DevboxProcess m_devbox;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<PageStandIn> m_page;
    // Keeps the page route installed while held; cleanup resets it before freeing the page it
    // calls into.
    PageFetchRoute::Handle m_route;
    std::unique_ptr<StatusPoller> m_poller;
    // Records every ended signal with its Poll argument; endsOf counts from it, so it must exist
    // before the poller starts.
    std::unique_ptr<QSignalSpy> m_ended;
    std::unique_ptr<QSignalSpy> m_changed;
};

void TestStatusPoller::init()
{
    QString error;
    QVERIFY2(m_devbox.start({QStringLiteral("--companion-key-auth")}, 0, false, &error), qPrintable(error));
    // A fixed starting time, so timer deadlines are the same on every run.
    m_clock = std::make_unique<ManualClock>(1'700'000'000'000);
    // From here the poller's timers read this clock; cleanup installs nullptr before freeing it so
    // nothing is left pointing at it.
    appclock::install(m_clock.get());
}

void TestStatusPoller::cleanup()
{
    // The spies watch the poller, so they go first, and the poller goes before the route and page
    // its requests may pass through.
    m_ended.reset();
    m_changed.reset();
    m_poller.reset();
    m_route = {};
    m_page.reset();
    appclock::install(nullptr);
    m_clock.reset();
    m_devbox.stop();
}

bool TestStatusPoller::startPolling(Way way)
{
    // The route is installed before the poller is built, so its very first requests already go
    // through the page.
    if (way == Way::ThroughThePage) {
        m_page = std::make_unique<PageStandIn>();
        m_route = PageFetchRoute::install(m_page->function());
    }
    m_poller = std::make_unique<StatusPoller>(serverAt(m_devbox.port()));
    m_ended = std::make_unique<QSignalSpy>(m_poller.get(), &StatusPoller::ended);
    m_changed = std::make_unique<QSignalSpy>(m_poller.get(), &StatusPoller::changed);
    m_poller->start();
    // Each wait returns false after 15 s instead of failing, so the caller's QVERIFY reports the
    // whole start as failed.
    return waitForEnds(StatusPoller::Poll::Fast, 1) && waitForEnds(StatusPoller::Poll::Slow, 1)
        && waitForEnds(StatusPoller::Poll::PushHealth, 1);
}

int TestStatusPoller::endsOf(StatusPoller::Poll poll) const
{
    int n = 0;
    // The comparison adds 1 or 0, so for example three Fast ends and one Slow end give 3 for Fast.
    for (const QList<QVariant> &signal : std::as_const(*m_ended))
        n += signal.at(0).value<StatusPoller::Poll>() == poll;
    return n;
}

bool TestStatusPoller::waitForEnds(StatusPoller::Poll poll, int count)
{
    return QTest::qWaitFor([&] { return endsOf(poll) >= count; }, 15000);
}

bool TestStatusPoller::nextPoll(std::chrono::milliseconds step, StatusPoller::Poll poll)
{
    // Counted before the clock moves, so an end already recorded cannot pass for the new poll:
    // with 3 ends it waits for a 4th.
    const int before = endsOf(poll);
    m_clock->advance(step);
    return waitForEnds(poll, before + 1);
}

void TestStatusPoller::aFirstCycleFillsEverything_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("directly") << Way::Direct;
    QTest::newRow("through the page") << Way::ThroughThePage;
}

void TestStatusPoller::aFirstCycleFillsEverything()
{
    QFETCH(Way, way);
    QVERIFY(startPolling(way));
    // The version may land after the first ends are seen, so this waits rather than checks once.
    QTRY_VERIFY(m_poller->state().version.has_value());
    const StatusState &state = m_poller->state();
    QVERIFY(state.stats);
    QVERIFY(state.stats->number(u"cpu_percent"));
    QVERIFY(!state.error);
    // The appliance's order, not the alphabet's.
    QStringList keys;
    for (const ojson::Member &service : state.services)
        keys << service.first;
    QStringList sorted = keys;
    sorted.sort();
    // Sorted equal to unsorted would mean the order might have been lost; the message prints the
    // keys as received.
    QVERIFY2(keys.contains(QStringLiteral("openwebui")) && keys != sorted, qPrintable(keys.join(u',')));
    QVERIFY(!state.users.isEmpty());
    QVERIFY(state.push && state.push->boolean(u"configured") == std::optional<bool>(true));
    QVERIFY(state.version->contains(u'('));
    if (way == Way::ThroughThePage) {
        QVERIFY(m_page->asked.contains(statusapi::kStats));
        QVERIFY(m_page->asked.contains(statusapi::kPushHealth));
    }
}

void TestStatusPoller::firstFailuresSayWhy_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("message");
    const QString unreachable = QStringLiteral("Could not reach the appliance. ");
    // The sign-in text stands alone, without the unreachable prefix the other rows carry.
    QTest::newRow("sign-in page after a blank line")
        << QJsonObject{{"mode", "page"}, {"blank_line", true}} << replyreader::kSignInText;
    QTest::newRow("401 is a failure like any status") << status(401) << unreachable + "Exception: HTTP 401";
    QTest::newRow("503 with an HTML body") << status(503, "html") << unreachable + "Exception: HTTP 503";
    QTest::newRow("a list where an object belongs")
        << body("[1, 2]") << unreachable + "The answer is not a JSON object";
}

void TestStatusPoller::firstFailuresSayWhy()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, message);
    QVERIFY(m_devbox.setFault(statusapi::kStats, fault));
    QVERIFY(startPolling());
    // With no earlier statistics, a failed first poll leaves stats empty and the reason in error.
    QVERIFY(!m_poller->state().stats);
    QCOMPARE(m_poller->state().error.value_or(QString()), message);

    // The next good answer replaces the message with the statistics.
    QVERIFY(m_devbox.clearFault(statusapi::kStats));
    // Moving the clock by one fast period starts exactly the next fast poll.
    QVERIFY(nextPoll(statusapi::kFastPeriod, StatusPoller::Poll::Fast));
    QVERIFY(m_poller->state().stats);
    QVERIFY(!m_poller->state().error);
}

void TestStatusPoller::laterFailuresKeepTheValues()
{
    QVERIFY(startPolling());
    const ojson::Value first = *m_poller->state().stats;
    // A 401, a reset connection and a sign-in page each fail a later poll; the earlier statistics
    // stay and no error appears.
    for (const QJsonObject &fault : {status(401), QJsonObject{{"mode", "reset"}}, QJsonObject{{"mode", "page"}}}) {
        QVERIFY(m_devbox.setFault(statusapi::kStats, fault));
        QVERIFY(nextPoll(statusapi::kFastPeriod, StatusPoller::Poll::Fast));
        QVERIFY(m_poller->state().stats == first);
        QVERIFY(!m_poller->state().error);
    }
    // The appliance gone altogether.
    m_devbox.stop();
    // With nothing listening, the request cannot connect at all, and the values still stay.
    QVERIFY(nextPoll(statusapi::kFastPeriod, StatusPoller::Poll::Fast));
    QVERIFY(m_poller->state().stats == first);
    QVERIFY(!m_poller->state().error);
}

void TestStatusPoller::slowCycleRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("servicesReplaced");
    QTest::addColumn<bool>("jobsEmptied");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("jobs without a jobs member: no jobs")
        << statusapi::kJobs << body(R"({"other": 1})") << true << true << true;
    QTest::newRow("jobs as null: no jobs") << statusapi::kJobs << body(R"({"jobs": null})") << true << true << true;
    QTest::newRow("a 500 keeps the jobs") << statusapi::kJobs << status(500) << true << false << true;
    QTest::newRow("wrong shape: the update stops there")
        << statusapi::kJobs << body(R"(["not", "an", "object"])") << true << false << false;
    QTest::newRow("a sign-in page stops it at the start")
        << statusapi::kServices << QJsonObject{{"mode", "page"}} << false << false << false;
}

void TestStatusPoller::slowCycleRules()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, servicesReplaced);
    QFETCH(bool, jobsEmptied);
    QFETCH(bool, redrawn);
    // Services that tell this cycle from the first one, unless the fault is theirs.
    const bool servicesFaulted = path == statusapi::kServices;
    // One job to start with, so a cycle that empties the list is visible.
    QVERIFY(m_devbox.setFault(statusapi::kJobs, body(R"({"jobs": [{"type": "music", "username": "demo"}]})")));
    QVERIFY(startPolling());
    QCOMPARE(m_poller->state().jobs.size(), 1);
    // A single marker service makes a replaced list easy to tell from the first cycle's.
    if (!servicesFaulted)
        QVERIFY(m_devbox.setFault(statusapi::kServices, body(R"({"marker": {"state": "started"}})")));
    QVERIFY(m_devbox.setFault(path, fault));
    // The fast polls in between fail and, with statistics already there, change nothing.
    QVERIFY(m_devbox.setFault(statusapi::kStats, status(500)));

    // Changes are counted from here, so exactly one redraw, or none, is expected from the slow
    // poll.
    const qsizetype changes = m_changed->size();
    QVERIFY(nextPoll(statusapi::kSlowPeriod, StatusPoller::Poll::Slow));
    // Replaced means the services are now exactly the one marker entry.
    const bool replaced =
        m_poller->state().services.size() == 1 && m_poller->state().services.first().first == QLatin1String("marker");
    QCOMPARE(replaced, servicesReplaced);
    QCOMPARE(m_poller->state().jobs.isEmpty(), jobsEmptied);
    QCOMPARE(m_changed->size() - changes, redrawn ? 1 : 0);
}

void TestStatusPoller::aRequestThatFailsDropsTheWholeSlowCycle_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("directly: the connection is reset") << Way::Direct;
    QTest::newRow("through the page: its request failed, a 599") << Way::ThroughThePage;
}

void TestStatusPoller::aRequestThatFailsDropsTheWholeSlowCycle()
{
    QFETCH(Way, way);
    QVERIFY(startPolling(way));
    const ojson::Object services = m_poller->state().services;
    QVERIFY(m_devbox.setFault(statusapi::kServices, body(R"({"marker": {"state": "started"}})")));
    QVERIFY(m_devbox.setFault(statusapi::kJobs, body(R"({"jobs": []})")));
    // Only users fail, yet services and jobs keep their first values even though their own answers
    // were good.
    QVERIFY(m_devbox.setFault(statusapi::kUsers, QJsonObject{{"mode", "reset"}}));
    QVERIFY(nextPoll(statusapi::kSlowPeriod, StatusPoller::Poll::Slow));
    QVERIFY(m_poller->state().services == services);
    QVERIFY(!m_poller->state().jobs.isEmpty());

    // The next whole cycle applies.
    QVERIFY(m_devbox.clearFault(statusapi::kUsers));
    // With users answering again, the whole cycle lands: the marker service and the empty job
    // list.
    QVERIFY(nextPoll(statusapi::kSlowPeriod, StatusPoller::Poll::Slow));
    QCOMPARE(m_poller->state().services.value(0).first, QStringLiteral("marker"));
    QVERIFY(m_poller->state().jobs.isEmpty());
}

void TestStatusPoller::timersAndThePushHealthReadOnce()
{
    // The devbox's log holds the earlier tests' requests too: count from here.
    QMap<QString, qsizetype> before;
    for (const QString &path :
         {statusapi::kStats, statusapi::kServices, statusapi::kJobs, statusapi::kUsers, statusapi::kPushHealth})
        before[path] = m_devbox.requestsFor(path).size();
    const auto count = [&](const QString &path) { return m_devbox.requestsFor(path).size() - before.value(path); };
    QVERIFY(startPolling());
    QCOMPARE(count(statusapi::kStats), 1);
    // Nothing before the periods are over.
    m_clock->advance(statusapi::kFastPeriod - 1ms);
    // The last millisecond reaches the fast period, and only then does the second stats request go
    // out; services are still at one.
    QVERIFY(nextPoll(1ms, StatusPoller::Poll::Fast));
    QCOMPARE(count(statusapi::kStats), 2);
    QCOMPARE(count(statusapi::kServices), 1);
    // From the fast period this reaches the slow period, so the second services, jobs and users
    // requests go out together.
    QVERIFY(nextPoll(statusapi::kSlowPeriod - statusapi::kFastPeriod, StatusPoller::Poll::Slow));
    QCOMPARE(count(statusapi::kServices), 2);
    QCOMPARE(count(statusapi::kJobs), 2);
    QCOMPARE(count(statusapi::kUsers), 2);
    // Another slow poll later, push health has still been requested just once.
    QVERIFY(nextPoll(30s, StatusPoller::Poll::Slow));
    QCOMPARE(count(statusapi::kPushHealth), 1);
    // Once the poller is gone, its timers are too.
    m_poller.reset();
    // The clock counts its own timers, so any left after the poller is gone would show here.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

QTEST_GUILESS_MAIN(TestStatusPoller)
#include "test_status_poller.moc"

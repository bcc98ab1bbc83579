/*
 * Integration tests for AgendaStore against one devbox process, started once for the whole class,
 * so records a test creates or marks stay on the devbox for the tests after it. Each test builds a
 * fresh store aimed at the devbox port and loads it. It then drives creates, task marks and
 * deletions while the devbox's fault switch (setFault and clearFault) makes chosen paths fail,
 * stall or answer with a given body. init installs a ManualClock, which fixes the store's "now",
 * and cleanup clears faults and removes the clock. The checks cover changes the store applies at
 * once, how they are taken back on failure, the message signal, and the requests the devbox
 * recorded.
 */
#include "DevboxProcess.h"
#include "PageStandIn.h"
#include "services/ManualClock.h"
#include "services/ReplyReader.h"
#include "services/assistant/AgendaRequests.h"
#include "services/assistant/AgendaStore.h"
#include "services/web/PageFetchRoute.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace std::chrono_literals;
using agenda::Kind;

namespace {

// The devbox's agenda is dated from this day, and so is the program's clock.
const QDate kToday(2025, 3, 5);

// Fault spec that makes the devbox answer with this HTTP status instead of running the agenda
// route.
QJsonObject fault(int status)
{
    return {{"mode", "status"}, {"status", status}};
}

// Fault spec that makes the devbox answer with this raw text as the body, so tests can feed the
// store malformed or hand-made JSON.
QJsonObject body(const char *json)
{
    return {{"mode", "body"}, {"body", QString::fromUtf8(json)}};
}

// Fault spec that holds the request with no answer. Tests wait for "stalling METHOD path" in the
// devbox output, then set another fault on the path, and the held request is answered with that
// fault.
QJsonObject stall()
{
    return {{"mode", "stall"}};
}

// Builds what an entry sheet returns. values holds the typed texts in sheet order (title first).
// Priority defaults to normal and repeat to empty.
SheetResult sheet(QStringList values, std::optional<QDate> date = {}, std::optional<QTime> time = {},
                  QString priority = QStringLiteral("normal"), QString repeat = {})
{
    return SheetResult{values, date, time, priority, repeat};
}

const agenda::Record *find(const agenda::Records &list, const QString &id)
{
    // The pointer points into the list passed in and is valid only while that list is unchanged.
    // It is null when no record has the id.
    const qsizetype at = agenda::indexOf(list, id);
    return at >= 0 ? &list[at] : nullptr;
}

} // namespace

class TestAgendaStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void loadsTheFourListings();
    void loadFailures_data();
    void loadFailures();
    void aFailedRequestThroughThePageFailsTheLoad();
    void createsSendTheirBodies_data();
    void createsSendTheirBodies();
    void aCreateAnsweredWith201Fails();
    void aRefusedMarkIsTakenBack();
    void twoMarksEachTakeBackTheirOwn();
    void aLoadDuringAMarkKeepsTheMark();
    void aRefusedDeletionPutsTheRecordBack();
    void aDeletionGoesForGood();
    void anIdIsOneSegment();
    void nothingAppliesOnceTheStoreIsGone();

private:
    std::unique_ptr<AgendaStore> newStore();
    bool load(AgendaStore *store);
    // An open task of the seeds, by its title.
    QString taskId(AgendaStore *store, bool done);

    DevboxProcess m_devbox;
    std::unique_ptr<ManualClock> m_clock;
    QStringList m_faulted;
};

void TestAgendaStore::initTestCase()
{
    QString error;
    // --companion-key-auth lets a request that carries the access key but has no session act as
    // the first user, which is how the store gets in. --today fixes the devbox's day to kToday.
    QVERIFY2(m_devbox.start(
                 {QStringLiteral("--companion-key-auth"), QStringLiteral("--today"), kToday.toString(Qt::ISODate)}, 0,
                 false, &error),
             qPrintable(error));
}

void TestAgendaStore::cleanupTestCase()
{
    m_devbox.stop();
}

void TestAgendaStore::init()
{
    // 14:20 on the devbox's day, in a zone with summer time.
    m_clock = std::make_unique<ManualClock>(
        QDateTime(kToday, QTime(14, 20), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch(), QTimeZone("Europe/Berlin"));
    // From here on the store's clock readings come from m_clock, which tests move with setEpochMs.
    appclock::install(m_clock.get());
}

void TestAgendaStore::cleanup()
{
    // Clears the faults with an empty path, so a fault one test leaves on does not reach the next.
    m_devbox.clearFault(QString());
    // The clock is uninstalled before it is destroyed, so nothing is left pointing at a freed
    // clock.
    appclock::install(nullptr);
    m_clock.reset();
}

std::unique_ptr<AgendaStore> TestAgendaStore::newStore()
{
    return std::make_unique<AgendaStore>(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()));
}

bool TestAgendaStore::load(AgendaStore *store)
{
    // The spy is made before loadAll so a loadEnded emitted during the call is still caught.
    QSignalSpy ended(store, &AgendaStore::loadEnded);
    store->loadAll();
    // A load counts as finished only if loadEnded arrived within 15 s and the store is no longer
    // marked loading.
    return ended.wait(15000) && !store->state().loading;
}

QString TestAgendaStore::taskId(AgendaStore *store, bool done)
{
    for (const agenda::Record &task : store->state().lists.tasks) {
        if (agenda::isDone(task) == done && agenda::idOf(task))
            return *agenda::idOf(task);
    }
    return {};
}

void TestAgendaStore::loadsTheFourListings()
{
    auto store = newStore();
    // A new store reports loading before loadAll is ever called.
    QVERIFY(store->state().loading);
    QVERIFY(load(store.get()));
    const AgendaState &state = store->state();
    QVERIFY2(!state.error, qPrintable(state.error.value_or(QString())));
    QVERIFY(state.dashboard);
    QVERIFY(!state.lists.events.isEmpty());
    QVERIFY(!state.lists.tasks.isEmpty());
    QVERIFY(!state.lists.reminders.isEmpty());
    QVERIFY(!state.dashboard->isEmpty());
    // Today's copies are records of the lists, by id.
    for (const agenda::Record &task : state.dashboard->tasks)
        QVERIFY(find(state.lists.tasks, agenda::idOf(task).value_or(QString())));
    // The four went out together.
    for (const QString &path :
         {agendarequests::kDashboard, agendarequests::kEvents, agendarequests::kTasks, agendarequests::kReminders})
        QVERIFY(!m_devbox.requestsFor(path).isEmpty());
}

void TestAgendaStore::loadFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("error"); // empty: the load succeeds
    QTest::addColumn<bool>("eventsEmpty");
    // A failure on the events listing alone leaves events empty and sets no error. The other
    // listings still fill in.
    QTest::newRow("events 500: that part empty, no message") << agendarequests::kEvents << fault(500) << "" << true;
    // Only a 200 counts as an answer for a listing, so a 201 is handled like the 500 above.
    QTest::newRow("events 201: empty as well") << agendarequests::kEvents << fault(201) << "" << true;
    // A 401 on the dashboard or tasks listing fails the whole load with the sign-in text, unlike a
    // 500 on events.
    QTest::newRow("dashboard 401") << agendarequests::kDashboard << fault(401) << replyreader::kSignInText << false;
    QTest::newRow("tasks 401") << agendarequests::kTasks << fault(401) << replyreader::kSignInText << false;
    // The sign-in HTML page served in place of JSON is read as being signed out.
    QTest::newRow("signed out: the sign-in page")
        << agendarequests::kReminders << QJsonObject{{"mode", "page"}, {"blank_line", true}} << replyreader::kSignInText
        << false;
    QTest::newRow("not JSON") << agendarequests::kTasks << body("{\"tasks\": [")
                              << "Could not load the assistant. The answer is not JSON" << false;
    QTest::newRow("a list that is none") << agendarequests::kEvents << body(R"({"events": "soon"})")
                                         << "Could not load the assistant. \"events\" is not a list" << false;
    // Only the common prefix is checked, because the text after it depends on the network error.
    QTest::newRow("the connection dropped")
        << agendarequests::kDashboard << QJsonObject{{"mode", "drop"}} << "Could not load the assistant. " << false;
    // Entries that are not objects are dropped, and the load still succeeds. The one object entry
    // is enough to keep events non-empty.
    QTest::newRow("odd records are left out")
        << agendarequests::kEvents << body(R"({"events": [1, "x", null, {"id": 9, "title": 5}]})") << "" << false;
}

void TestAgendaStore::loadFailures()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, error);
    QFETCH(bool, eventsEmpty);
    auto store = newStore();
    QVERIFY(load(store.get()));
    // The first load runs with no fault, so the counts after the failing load can be compared with
    // it.
    const qsizetype tasksBefore = store->state().lists.tasks.size();
    // The fault is set only after the first load, so the second load is the one that meets it.
    QVERIFY(m_devbox.setFault(path, answer));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    QVERIFY(load(store.get()));
    const AgendaState &state = store->state();
    if (error.isEmpty()) {
        QVERIFY2(!state.error, qPrintable(state.error.value_or(QString())));
        QCOMPARE(state.lists.events.isEmpty(), eventsEmpty);
        QCOMPARE(state.lists.tasks.size(), tasksBefore);
    } else {
        QVERIFY(state.error);
        QVERIFY2(state.error->startsWith(error), qPrintable(*state.error));
        // The lists stay as they were.
        QCOMPARE(state.lists.tasks.size(), tasksBefore);
    }
    // Load problems go to state().error and are never sent as a message, in any row.
    QCOMPARE(messages.size(), 0);
}

void TestAgendaStore::aFailedRequestThroughThePageFailsTheLoad()
{
    // The page's own fetch fails (the connection is reset): the route answers 599.
    PageStandIn page;
    const PageFetchRoute::Handle route = PageFetchRoute::install(page.function());
    // In reset mode the connection is cut, and the page route reports that to the store as HTTP
    // 599.
    QVERIFY(m_devbox.setFault(agendarequests::kTasks, {{"mode", "reset"}}));
    auto store = newStore();
    QVERIFY(load(store.get()));
    QCOMPARE(store->state().error.value_or(QString()), QStringLiteral("Could not load the assistant. HTTP 599"));
    // Proves the tasks listing really went through the page and not through a direct request.
    QVERIFY(page.asked.contains(agendarequests::kTasks));
}

void TestAgendaStore::createsSendTheirBodies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<SheetResult>("entered");
    QTest::addColumn<QByteArray>("sent");
    // A reminder with no date or time is set one hour after now: 14:20 becomes 15:20. push_enabled
    // is true and repeat is empty.
    QTest::newRow("reminder at 14:20: in an hour") << int(Kind::Reminder) << QTime(14, 20) << sheet({"Stretch"})
                                                   << QByteArray(R"({"title":"Stretch","remind_at":"2025-03-05T15:20",)"
                                                                 R"("repeat":"","push_enabled":true})");
    // One hour after 23:30 crosses midnight, so remind_at is 00:30 on the next day.
    QTest::newRow("reminder at 23:30: tomorrow")
        << int(Kind::Reminder) << QTime(23, 30) << sheet({"Sleep"}, {}, {}, "normal", "daily")
        << QByteArray(R"({"title":"Sleep","remind_at":"2025-03-06T00:30",)"
                      R"("repeat":"daily","push_enabled":true})");
    // An event with a date and no time starts at 09:00 and lasts one hour. The empty location is
    // left out of the body.
    QTest::newRow("event on 24 December without a time")
        << int(Kind::Event) << QTime(14, 20) << sheet({"Dinner", ""}, QDate(2025, 12, 24))
        << QByteArray(R"({"title":"Dinner","start":"2025-12-24T09:00","end":"2025-12-24T10:00"})");
    // A one-hour event at 23:30 ends at 00:30 on the next day. A non-empty location is sent.
    QTest::newRow("event at 23:30") << int(Kind::Event) << QTime(14, 20)
                                    << sheet({"Midnight mass", "Church"}, QDate(2025, 12, 24), QTime(23, 30))
                                    << QByteArray(R"({"title":"Midnight mass","start":"2025-12-24T23:30",)"
                                                  R"("end":"2025-12-25T00:30","location":"Church"})");
    // An empty notes field and a missing date leave notes and due_date out of the body. Priority
    // is always sent.
    QTest::newRow("task without date or notes") << int(Kind::Task) << QTime(14, 20) << sheet({"Call Ana", ""})
                                                << QByteArray(R"({"title":"Call Ana","priority":"normal"})");
    QTest::newRow("task with all") << int(Kind::Task) << QTime(14, 20)
                                   << sheet({"File taxes", "all of them"}, QDate(2025, 4, 30), {}, "urgent")
                                   << QByteArray(R"({"title":"File taxes","notes":"all of them",)"
                                                 R"("due_date":"2025-04-30","priority":"urgent"})");
}

void TestAgendaStore::createsSendTheirBodies()
{
    QFETCH(int, kind);
    QFETCH(QTime, now);
    QFETCH(SheetResult, entered);
    QFETCH(QByteArray, sent);
    // Sets the clock to the row's time on the devbox's day, in the clock's own zone, before the
    // store exists.
    m_clock->setEpochMs(QDateTime(kToday, now, m_clock->timeZone()).toMSecsSinceEpoch());
    auto store = newStore();
    QVERIFY(load(store.get()));
    const QString path = agendarequests::listPath(Kind(kind));
    // Requests already made to this path, including the load's GET, are skipped when the POSTs are
    // counted below.
    const qsizetype before = m_devbox.requestsFor(path).size();
    // The list size before the create, compared after the reload that follows a successful create.
    const qsizetype shown = store->state().lists.of(Kind(kind)).size();

    QSignalSpy ended(store.get(), &AgendaStore::loadEnded);
    QSignalSpy messages(store.get(), &AgendaStore::message);
    switch (Kind(kind)) {
    case Kind::Event: store->createEvent(entered); break;
    case Kind::Task: store->createTask(entered); break;
    case Kind::Reminder: store->createReminder(entered); break;
    }
    // A create that succeeds loads everything again.
    QVERIFY(ended.wait(15000));
    QCOMPARE(messages.size(), 0);
    QList<QJsonObject> posts;
    for (const QJsonObject &request : m_devbox.requestsFor(path).mid(before)) {
        // Only POSTs are counted, because the reload after the create sends a GET to the same list
        // path.
        if (request[QStringLiteral("method")].toString() == u"POST")
            posts << request;
    }
    // Exactly one POST, so the create was sent once and not retried.
    QCOMPARE(posts.size(), 1);
    // The body is compared byte for byte, so member order and the exact date text count.
    QCOMPARE(posts[0][QStringLiteral("body")].toString().toUtf8(), sent);
    QCOMPARE(posts[0][QStringLiteral("status")].toInt(), 200);
    QCOMPARE(store->state().lists.of(Kind(kind)).size(), shown + 1);
}

void TestAgendaStore::aCreateAnsweredWith201Fails()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    // A create must be answered with 200. Here 201 counts as a failure.
    QVERIFY(m_devbox.setFault(agendarequests::kTasks, fault(201)));
    const qsizetype loadsBefore = m_devbox.requestsFor(agendarequests::kDashboard).size();
    QSignalSpy messages(store.get(), &AgendaStore::message);
    store->createTask(sheet({"Never"}));
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Could not create the task."));
    // A failed create ends with loading false and starts no reload.
    QVERIFY(!store->state().loading);
    // Nothing was loaded again: the next load is the first since.
    m_devbox.clearFault(agendarequests::kTasks);
    QVERIFY(load(store.get()));
    // Exactly one more dashboard request, the one from the load just above, so the failed create
    // reloaded nothing.
    QCOMPARE(m_devbox.requestsFor(agendarequests::kDashboard).size(), loadsBefore + 1);
}

void TestAgendaStore::aRefusedMarkIsTakenBack()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    // A done task is chosen, so the mark sets it back to open.
    const QString id = taskId(store.get(), true);
    QVERIFY(!id.isEmpty());
    const QString path = *agendarequests::recordPath(Kind::Task, id);
    QVERIFY(m_devbox.setFault(path, stall()));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    QSignalSpy marked(store.get(), &AgendaStore::marked);
    // The change is applied before the request goes out. Both the list and today's copy show it,
    // and marked is emitted synchronously.
    store->toggleTask(id, false);
    // At once, before any answer.
    QCOMPARE(marked.size(), 1);
    QVERIFY(!agenda::isDone(*find(store->state().lists.tasks, id)));
    if (const agenda::Record *copy = find(store->state().dashboard->tasks, id))
        QVERIFY(!agenda::isDone(*copy));
    // Waits until the devbox holds the PUT, so the next fault is the one that answers it.
    QTRY_VERIFY(m_devbox.output().contains("stalling PUT " + path.toUtf8()));
    QVERIFY(m_devbox.setFault(path, fault(500)));
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Could not update the task."));
    // After the refusal the task is done again, as before the mark, and marked is emitted a second
    // time for the rollback.
    QVERIFY(agenda::isDone(*find(store->state().lists.tasks, id)));
    QCOMPARE(marked.size(), 2);
}

void TestAgendaStore::twoMarksEachTakeBackTheirOwn()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    QStringList open;
    for (const agenda::Record &task : store->state().lists.tasks) {
        if (!agenda::isDone(task) && agenda::idOf(task))
            open << *agenda::idOf(task);
    }
    QVERIFY(open.size() >= 2);
    const QString refused = *agendarequests::recordPath(Kind::Task, open[0]);
    const QString taken = *agendarequests::recordPath(Kind::Task, open[1]);
    // Both PUTs are held, so the two marks are pending at the same time.
    QVERIFY(m_devbox.setFault(refused, stall()));
    QVERIFY(m_devbox.setFault(taken, stall()));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    store->toggleTask(open[0], true);
    store->toggleTask(open[1], true);
    QTRY_VERIFY(m_devbox.output().contains("stalling PUT " + refused.toUtf8()));
    QTRY_VERIFY(m_devbox.output().contains("stalling PUT " + taken.toUtf8()));

    // Only the first held PUT is refused. The rollback must touch open[0] alone and leave open[1]
    // marked done.
    QVERIFY(m_devbox.setFault(refused, fault(500)));
    QVERIFY(messages.wait(15000));
    QVERIFY(!agenda::isDone(*find(store->state().lists.tasks, open[0])));
    QVERIFY(agenda::isDone(*find(store->state().lists.tasks, open[1])));

    const qsizetype answered = m_devbox.requestsFor(taken).size();
    QVERIFY(m_devbox.clearFault(taken));
    // Clearing the fault releases the held PUT. The devbox then records it with its real answer of
    // 200.
    QTRY_COMPARE(m_devbox.requestsFor(taken).size(), answered + 1);
    QCOMPARE(m_devbox.requestsFor(taken).last()[QStringLiteral("status")].toInt(), 200);
    // Lets queued events run, so any reply handling for the accepted mark has happened before the
    // checks.
    QTest::qWait(0);
    QVERIFY(agenda::isDone(*find(store->state().lists.tasks, open[1])));
    // Only the refusal produced a message. The accepted mark added none.
    QCOMPARE(messages.size(), 1);
    // Put back as it was for the tests after this one.
    store->toggleTask(open[1], false);
}

void TestAgendaStore::aLoadDuringAMarkKeepsTheMark()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    const QString id = taskId(store.get(), false);
    const QString path = *agendarequests::recordPath(Kind::Task, id);
    QVERIFY(m_devbox.setFault(path, stall()));
    store->toggleTask(id, true);
    QTRY_VERIFY(m_devbox.output().contains("stalling PUT " + path.toUtf8()));
    // The appliance still has it open; the load shows the change still on its way.
    QVERIFY(load(store.get()));
    QVERIFY(agenda::isDone(*find(store->state().lists.tasks, id)));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    QVERIFY(m_devbox.setFault(path, fault(404)));
    // The 404 then refuses the held PUT, and the task goes back to open.
    QVERIFY(messages.wait(15000));
    QVERIFY(!agenda::isDone(*find(store->state().lists.tasks, id)));
}

void TestAgendaStore::aRefusedDeletionPutsTheRecordBack()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    const agenda::Records tasksBefore = store->state().lists.tasks;
    const std::optional<AgendaLists> todayBefore = store->state().dashboard;
    QVERIFY(todayBefore && !todayBefore->tasks.isEmpty());
    // A task that is also on today's list.
    const QString id = *agenda::idOf(todayBefore->tasks.last());
    const QString path = *agendarequests::recordPath(Kind::Task, id);
    QVERIFY(m_devbox.setFault(path, stall()));
    QSignalSpy removed(store.get(), &AgendaStore::removed);
    QSignalSpy messages(store.get(), &AgendaStore::message);
    store->remove(Kind::Task, id);
    // The removal is applied at once, from both places, with one removed signal, before the devbox
    // answers.
    QCOMPARE(removed.size(), 1);
    QVERIFY(!find(store->state().lists.tasks, id));
    QVERIFY(!find(store->state().dashboard->tasks, id));
    QTRY_VERIFY(m_devbox.output().contains("stalling DELETE " + path.toUtf8()));
    QVERIFY(m_devbox.setFault(path, fault(404)));
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Could not delete the task."));
    // Back in both places, where it was.
    QCOMPARE(store->state().lists.tasks, tasksBefore);
    QCOMPARE(store->state().dashboard->tasks, todayBefore->tasks);
}

void TestAgendaStore::aDeletionGoesForGood()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    store->createReminder(sheet({"Gone soon"}));
    // Polls until the reload that follows the create has finished and the new reminder is last in
    // the list.
    QTRY_VERIFY(!store->state().loading
                && agenda::text(store->state().lists.reminders.last(), u"title") == u"Gone soon");
    const QString id = *agenda::idOf(store->state().lists.reminders.last());
    const QString path = *agendarequests::recordPath(Kind::Reminder, id);
    const qsizetype before = m_devbox.requestsFor(path).size();
    QSignalSpy messages(store.get(), &AgendaStore::message);
    store->remove(Kind::Reminder, id);
    // The deletion reaches the devbox exactly once, and the devbox answers it with 200.
    QTRY_COMPARE(m_devbox.requestsFor(path).size(), before + 1);
    QCOMPARE(m_devbox.requestsFor(path).last()[QStringLiteral("status")].toInt(), 200);
    QVERIFY(load(store.get()));
    QVERIFY(!find(store->state().lists.reminders, id));
    QCOMPARE(messages.size(), 0);
}

void TestAgendaStore::anIdIsOneSegment()
{
    // The tasks listing is replaced by a task whose id contains slashes and dots, and a task with
    // no id.
    QVERIFY(m_devbox.setFault(agendarequests::kTasks,
                              body(R"({"tasks": [{"id": "1/../../x", "title": "Sly"}, {"title": "No id"}]})")));
    auto store = newStore();
    QVERIFY(load(store.get()));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    // The id is sent as a single path segment. The devbox finds no such task and answers 404, so
    // the store reports that the delete failed.
    store->remove(Kind::Task, QStringLiteral("1/../../x"));
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages[0][0].toString(), QStringLiteral("Could not delete the task."));
    // The devbox records requests by decoded path, while rawPath shows what was sent: the slashes
    // encoded as %2F inside one segment.
    const QList<QJsonObject> asked = m_devbox.requestsFor(QStringLiteral("/api/assistant/tasks/1/../../x"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0][QStringLiteral("rawPath")].toString(), QStringLiteral("/api/assistant/tasks/1%2F..%2F..%2Fx"));
    QCOMPARE(asked[0][QStringLiteral("status")].toInt(), 404);
    // No id, no request: the mark goes back with the message, and nothing is sent.
    const qsizetype sent = m_devbox.requests().size();
    // With no id there is nothing to address. The failure message comes synchronously, which is
    // why the count is checked without waiting.
    store->toggleTask(std::nullopt, true);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[1][0].toString(), QStringLiteral("Could not update the task."));
    QVERIFY(load(store.get()));
    // The load sends its four listing requests, so exactly four more requests show that the mark
    // sent nothing.
    QCOMPARE(m_devbox.requests().size(), sent + 4);
}

void TestAgendaStore::nothingAppliesOnceTheStoreIsGone()
{
    auto store = newStore();
    QVERIFY(load(store.get()));
    const QString id = taskId(store.get(), false);
    // Through a page that holds its requests: a direct one would be cancelled with its owner, a page's
    // fetch cannot be, and its answer still comes.
    PageStandIn page;
    // The page keeps its fetches until letGo, so the answer can be delivered after the store is
    // gone.
    page.hold = true;
    const PageFetchRoute::Handle route = PageFetchRoute::install(page.function());
    QVERIFY(m_devbox.setFault(*agendarequests::recordPath(Kind::Task, id), fault(500)));
    QSignalSpy messages(store.get(), &AgendaStore::message);
    store->toggleTask(id, true);
    // The mark's PUT has reached the page and is being held.
    QTRY_COMPARE(page.asked.size(), 1);
    // The store is destroyed while its request is still held by the page.
    store.reset();
    page.letGo();
    // The page's fetch still completes and gets the 500 set above.
    QTRY_COMPARE_WITH_TIMEOUT(page.answered, 1, 15000);
    // Lets any queued reply handling run. No message may come from a store that no longer exists.
    QTest::qWait(0);
    QCOMPARE(messages.size(), 0);
}

QTEST_GUILESS_MAIN(TestAgendaStore)
#include "test_agenda_store.moc"

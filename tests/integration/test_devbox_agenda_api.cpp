// The development appliance's agenda as the assistant screen uses it, against the real devbox with
// "today" on 5 March 2025: the seeded edge records, one agenda per user, create / mark / delete and
// what each does to the lists and to today's dashboard, ids as one path segment, who may use it,
// what it refuses, and the fault switch on its paths.
#include "DevboxBrowser.h"
#include "DevboxProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using devboxbrowser::Answer;
using devboxbrowser::Browser;

namespace {
// The access key comes from a build-time define. kWithKey sends it as a header on every request in
// this file.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
const devboxbrowser::Headers kWithKey{{"X-OV-Zavudo-Key", kAccessKey}};
const QString kToday = QStringLiteral("2025-03-05");
const QString kBase = QStringLiteral("/api/assistant/");
// The demo user's seeded records across the three lists. The ids named in seededEdges_data come to
// this count, and recordsPerUserAreBounded tops up from it to the cap.
constexpr int kSeededRecords = 17;
// The most records one user may hold across all kinds. A create past it is answered with 507.
constexpr int kMaxRecords = 500;

QString path(const QString &kindAndId)
{
    return kBase + kindAndId;
}

bool signIn(Browser &browser, const QString &user)
{
    // Posts the login form with the password equal to the user name. Success means a 303 redirect
    // and nothing else.
    return browser
               .postForm(QStringLiteral("/login"), {{QStringLiteral("user"), user}, {QStringLiteral("password"), user}},
                         kWithKey)
               .status
        == 303;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An id in its text form, as it goes into a path.
QString idText(const QJsonValue &id)
{
    // Integral formatting makes id 12 become "12" rather than "12.0". A fractional number would be
    // cut to its whole part, and a missing id would come out as "0".
    return id.isString() ? id.toString() : QString::number(qint64(id.toDouble()));
}

QStringList idsOf(const QJsonArray &records)
{
    QStringList ids;
    for (const QJsonValue &record : records)
        ids << idText(record.toObject().value(QStringLiteral("id")));
    return ids;
}

QJsonObject recordWithId(const QJsonArray &records, const QString &id)
{
    // Returns the first record with the id, or an empty object when there is none.
    for (const QJsonValue &record : records) {
        if (idText(record.toObject().value(QStringLiteral("id"))) == id)
            return record.toObject();
    }
    return {};
}

// The devbox on 5 March 2025 and a visitor signed in as demo.
struct Appliance {
    // Each test builds its own Appliance and devbox, so writes in one test never show in another.
    DevboxProcess devbox;
    std::unique_ptr<Browser> demo;

    bool start(const QStringList &extra = {})
    {
        QString error;
        if (!devbox.start(QStringList{QStringLiteral("--today"), kToday} + extra, 0, false, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        demo = std::make_unique<Browser>(devbox.port());
        // start fails if the demo user cannot sign in, so every test below begins signed in as
        // demo.
        return signIn(*demo, QStringLiteral("demo"));
    }
    QJsonArray list(const QString &kind, Browser *who = nullptr)
    {
        // A null browser means demo. The kind names both the path segment and the member of the
        // answer that holds the array.
        const Answer answer = (who ? who : demo.get())->get(path(kind), kWithKey);
        // A missing member or a non-JSON answer gives an empty array.
        return answer.json().value(kind).toArray();
    }
    QJsonObject dashboard() { return demo->get(path(QStringLiteral("dashboard")), kWithKey).json(); }
    QStringList dashboardIds(const QString &kind) { return idsOf(dashboard().value(kind).toArray()); }
    int total()
    {
        // The record count over the three lists, taken with three GETs. The dashboard's copies are
        // not counted.
        return int(list(QStringLiteral("events")).size() + list(QStringLiteral("tasks")).size()
                   + list(QStringLiteral("reminders")).size());
    }
};

QJsonValue absent()
{
    // QJsonObject::value returns Undefined for a missing key, so comparing with this checks that
    // the key is absent.
    return QJsonValue(QJsonValue::Undefined);
}
} // namespace

class TestDevboxAgendaApi : public QObject {
    Q_OBJECT
private slots:
    void seededEdges_data();
    void seededEdges();
    void todaysDashboard();
    void createShowsInListAndDashboard_data();
    void createShowsInListAndDashboard();
    void oneAgendaPerUser();
    void markTask_data();
    void markTask();
    void deleteRemoves_data();
    void deleteRemoves();
    void unknownIds_data();
    void unknownIds();
    void slashInAnIdStaysOneSegment_data();
    void slashInAnIdStaysOneSegment();
    void signedOutGetsTheSignInPage_data();
    void signedOutGetsTheSignInPage();
    void badBodies_data();
    void badBodies();
    void recordsPerUserAreBounded();
    void faultSwitchOnAnAgendaPath_data();
    void faultSwitchOnAnAgendaPath();
};

void TestDevboxAgendaApi::seededEdges_data()
{
    QTest::addColumn<QString>("kind");
    // QJsonValue(1) and QJsonValue("1") are not equal, so each row checks the id's JSON type as
    // well as its value.
    QTest::addColumn<QJsonValue>("id"); // its JSON type too: records carry numbers and texts
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected"); // undefined: the key is absent

    QTest::newRow("event today at 09:05") << "events" << QJsonValue(1) << "start" << QJsonValue("2025-03-05T09:05");
    QTest::newRow("event teal") << "events" << QJsonValue(1) << "color" << QJsonValue("teal");
    // Colours are kept as stored, capital letter included.
    QTest::newRow("event Teal, capital T") << "events" << QJsonValue(2) << "color" << QJsonValue("Teal");
    QTest::newRow("event without a location") << "events" << QJsonValue(2) << "location" << absent();
    QTest::newRow("event purple") << "events" << QJsonValue(3) << "color" << QJsonValue("purple");
    QTest::newRow("event another day") << "events" << QJsonValue(3) << "start" << QJsonValue("2025-03-07T14:30");
    QTest::newRow("event shared, text id")
        << "events" << QJsonValue("evt-shared") << "shared_from" << QJsonValue("Mira");
    QTest::newRow("event without a colour") << "events" << QJsonValue("evt-shared") << "color" << absent();
    // A start with seconds and a Z suffix is returned as stored, not rewritten to local time.
    QTest::newRow("event in UTC") << "events" << QJsonValue(5) << "start" << QJsonValue("2025-03-11T07:45:00Z");
    QTest::newRow("task urgent") << "tasks" << QJsonValue(11) << "priority" << QJsonValue("urgent");
    QTest::newRow("task urgent, due") << "tasks" << QJsonValue(11) << "due_date" << QJsonValue("2025-03-06");
    QTest::newRow("task open") << "tasks" << QJsonValue(12) << "completed" << QJsonValue(0);
    QTest::newRow("task due today") << "tasks" << QJsonValue(12) << "due_date" << QJsonValue("2025-03-05");
    QTest::newRow("task overdue") << "tasks" << QJsonValue(13) << "due_date" << QJsonValue("2025-03-04");
    QTest::newRow("task done") << "tasks" << QJsonValue(14) << "completed" << QJsonValue(1);
    // A completed value of 2 is stored as it is.
    QTest::newRow("task done with 2") << "tasks" << QJsonValue(15) << "completed" << QJsonValue(2);
    QTest::newRow("task without a priority") << "tasks" << QJsonValue("task-call") << "priority" << absent();
    // Markup in a title is stored and returned unescaped in the JSON.
    QTest::newRow("task with markup") << "tasks" << QJsonValue(17) << "title"
                                      << QJsonValue("Read <b>Dune</b> & take notes");
    QTest::newRow("reminder daily, push on") << "reminders" << QJsonValue(21) << "push_enabled" << QJsonValue(1);
    QTest::newRow("reminder daily") << "reminders" << QJsonValue(21) << "repeat" << QJsonValue("daily");
    QTest::newRow("reminder today at 09:05")
        << "reminders" << QJsonValue(22) << "remind_at" << QJsonValue("2025-03-05T09:05");
    QTest::newRow("reminder weekly") << "reminders" << QJsonValue(22) << "repeat" << QJsonValue("weekly");
    QTest::newRow("reminder once") << "reminders" << QJsonValue(23) << "repeat" << QJsonValue("");
    QTest::newRow("reminder push off") << "reminders" << QJsonValue(23) << "push_enabled" << QJsonValue(0);
    QTest::newRow("reminder without push_enabled")
        << "reminders" << QJsonValue("rem-bins") << "push_enabled" << absent();
    QTest::newRow("reminder monthly") << "reminders" << QJsonValue(25) << "repeat" << QJsonValue("monthly");
}

void TestDevboxAgendaApi::seededEdges()
{
    QFETCH(QString, kind);
    QFETCH(QJsonValue, id);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    Appliance appliance;
    QVERIFY(appliance.start());
    const Answer answer = appliance.demo->get(path(kind), kWithKey);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("application/json"));
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    // Members in the order sent: the id first, then the title.
    const QRegularExpression idThenTitle(QStringLiteral("^\\{\"%1\":\\[\\{\"id\":[^,]+,\"title\":").arg(kind));
    QVERIFY2(idThenTitle.match(QString::fromUtf8(answer.body)).hasMatch(), answer.body.left(80).constData());

    const QJsonArray records = answer.json().value(kind).toArray();
    QJsonObject record;
    for (const QJsonValue &candidate : records) {
        // Compares the whole QJsonValue, type included. If two records matched, the last would
        // win.
        if (candidate.toObject().value(QStringLiteral("id")) == id)
            record = candidate.toObject();
    }
    QVERIFY2(!record.isEmpty(), qPrintable(idText(id)));
    // For rows with an absent key, both sides are Undefined.
    QCOMPARE(record.value(key), expected);
}

void TestDevboxAgendaApi::todaysDashboard()
{
    Appliance appliance;
    QVERIFY(appliance.start());
    const Answer answer = appliance.demo->get(path(QStringLiteral("dashboard")), kWithKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    QVERIFY(answer.body.startsWith("{\"events\":"));
    // Events starting today; open tasks due today or earlier (the done overdue one is not); reminders
    // today, and the daily one from yesterday.
    QCOMPARE(idsOf(answer.json().value("events").toArray()), QStringList{"1"});
    // Open tasks due today (12) or earlier (13), in list order. Task 11, due the next day, is left
    // out.
    QCOMPARE(idsOf(answer.json().value("tasks").toArray()), (QStringList{"12", "13"}));
    // The daily reminder 21 is shown as well as reminder 22, which is set for today.
    QCOMPARE(idsOf(answer.json().value("reminders").toArray()), (QStringList{"21", "22"}));
    // Copies of the same records.
    QCOMPARE(answer.json().value("tasks").toArray().at(0).toObject(),
             recordWithId(appliance.list(QStringLiteral("tasks")), QStringLiteral("12")));
}

void TestDevboxAgendaApi::createShowsInListAndDashboard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QJsonObject>("record"); // what comes back, without its id
    QTest::addColumn<bool>("today");

    const QJsonObject lunch{
        {"title", "Lunch"}, {"start", "2025-03-05T12:30"}, {"end", "2025-03-05T13:30"}, {"location", "Canteen"}};
    QTest::newRow("event today") << "events" << lunch << lunch << true;
    const QJsonObject party{{"title", "Party"}, {"start", "2025-12-24T23:30"}, {"end", "2025-12-25T00:30"}};
    QTest::newRow("event another day") << "events" << party << party << false;
    QTest::newRow("task due today")
        << "tasks" << QJsonObject{{"title", "File taxes"}, {"due_date", "2025-03-05"}, {"priority", "high"}}
        << QJsonObject{{"title", "File taxes"}, {"due_date", "2025-03-05"}, {"priority", "high"}, {"completed", 0}}
        << true;
    QTest::newRow("task overdue, with notes")
        << "tasks"
        << QJsonObject{{"title", "Return book"}, {"notes", "Library"}, {"due_date", "2025-03-01"}, {"priority", "low"}}
        << QJsonObject{{"title", "Return book"},
                       {"notes", "Library"},
                       {"due_date", "2025-03-01"},
                       {"priority", "low"},
                       {"completed", 0}}
        << true;
    QTest::newRow("task without a date") << "tasks" << QJsonObject{{"title", "Sort photos"}, {"priority", "normal"}}
                                         << QJsonObject{{"title", "Sort photos"},
                                                        {"priority", "normal"},
                                                        {"completed", 0}}
                                         << false;
    QTest::newRow("reminder today, push on")
        << "reminders"
        << QJsonObject{{"title", "Stretch"}, {"remind_at", "2025-03-05T15:20"}, {"repeat", ""}, {"push_enabled", true}}
        << QJsonObject{{"title", "Stretch"}, {"remind_at", "2025-03-05T15:20"}, {"repeat", ""}, {"push_enabled", 1}}
        << true;
    // A daily reminder that starts on a later day is still on today's dashboard.
    QTest::newRow("reminder daily from another day, push off")
        << "reminders"
        << QJsonObject{{"title", "Walk"},
                       {"remind_at", "2025-03-09T07:00"},
                       {"repeat", "daily"},
                       {"push_enabled", false}}
        << QJsonObject{{"title", "Walk"}, {"remind_at", "2025-03-09T07:00"}, {"repeat", "daily"}, {"push_enabled", 0}}
        << true;
    // A weekly reminder at 00:30 on the next day is not on today's dashboard.
    QTest::newRow("reminder weekly tomorrow")
        << "reminders"
        << QJsonObject{{"title", "Bins"},
                       {"remind_at", "2025-03-06T00:30"},
                       {"repeat", "weekly"},
                       {"push_enabled", true}}
        << QJsonObject{{"title", "Bins"}, {"remind_at", "2025-03-06T00:30"}, {"repeat", "weekly"}, {"push_enabled", 1}}
        << false;
}

void TestDevboxAgendaApi::createShowsInListAndDashboard()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, body);
    QFETCH(QJsonObject, record);
    QFETCH(bool, today);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QStringList seeded = idsOf(appliance.list(kind));
    const Answer answer = appliance.demo->post(path(kind), compact(body), "application/json", kWithKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    QJsonObject created = answer.json();
    // The id is taken out so the rest can be compared with the expected record.
    const QJsonValue id = created.take(QStringLiteral("id"));
    // The new id must be an integral JSON number, whether or not the seeded ids are texts.
    QVERIFY2(id.isDouble() && id.toDouble() == qint64(id.toDouble()), answer.body.constData());
    QVERIFY(!seeded.contains(idText(id)));
    QCOMPARE(created, record);
    QVERIFY2(answer.body.startsWith("{\"id\":"), answer.body.constData());

    const QJsonArray after = appliance.list(kind);
    // The new record is added at the end, and the seeded ones keep their order.
    QCOMPARE(idsOf(after), seeded + QStringList{idText(id)});
    // The listed record equals the full create answer, id included.
    QCOMPARE(recordWithId(after, idText(id)), answer.json());
    QCOMPARE(appliance.dashboardIds(kind).contains(idText(id)), today);

    // A second one gets an id of its own.
    const Answer again = appliance.demo->post(path(kind), compact(body), "application/json", kWithKey);
    QCOMPARE(again.status, 200);
    QVERIFY(idText(again.json().value("id")) != idText(id));
}

void TestDevboxAgendaApi::oneAgendaPerUser()
{
    Appliance appliance;
    // With key auth on, a request that has the key and no session is served as the first user.
    QVERIFY(appliance.start({QStringLiteral("--companion-key-auth")}));
    Browser mira(appliance.devbox.port());
    QVERIFY(signIn(mira, QStringLiteral("mira")));

    const QByteArray task = R"({"title":"Only demo's","priority":"normal"})";
    const Answer created = appliance.demo->post(path(QStringLiteral("tasks")), task, "application/json", kWithKey);
    QCOMPARE(created.status, 200);
    const QString id = idText(created.json().value("id"));
    // Deletes event 1 from demo's agenda only.
    QCOMPARE(appliance.demo->del(path(QStringLiteral("events/1")), kWithKey).status, 200);

    QVERIFY(appliance.list(QStringLiteral("tasks")).contains(created.json()));
    // The second user's agenda does not contain demo's new task.
    QVERIFY(!idsOf(appliance.list(QStringLiteral("tasks"), &mira)).contains(id));
    // The second user's event 1 is still first, so demo's deletion did not touch it.
    QCOMPARE(idsOf(appliance.list(QStringLiteral("events"), &mira)).first(), QStringLiteral("1"));
    // The second user cannot delete demo's task: it is unknown in their agenda, and the task
    // survives.
    QCOMPARE(mira.del(path(QStringLiteral("tasks/") + id), kWithKey).status, 404);
    QVERIFY(idsOf(appliance.list(QStringLiteral("tasks"))).contains(id));

    // A request with the key and no session acts as the first user.
    Browser keyOnly(appliance.devbox.port());
    // The key-only browser sees demo's new task, so the first user is demo.
    QVERIFY(idsOf(appliance.list(QStringLiteral("tasks"), &keyOnly)).contains(id));
}

void TestDevboxAgendaApi::markTask_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("completed");
    QTest::addColumn<bool>("onDashboard"); // afterwards

    // Marking today's task done takes it off the dashboard.
    QTest::newRow("open task due today, done") << "12" << QByteArray(R"({"completed":true})") << 1 << false;
    QTest::newRow("done task, open") << "14" << QByteArray(R"({"completed":false})") << 0 << false;
    // Reopening the overdue task that had completed 2 puts it on the dashboard.
    QTest::newRow("done with 2, overdue, open") << "15" << QByteArray(R"({"completed":false})") << 0 << true;
    // Marking an open task open again is accepted and changes nothing.
    QTest::newRow("open task done again") << "13" << QByteArray(R"({"completed":false})") << 0 << true;
    QTest::newRow("text id") << "task-call" << QByteArray(R"({"completed":true})") << 1 << false;
}

void TestDevboxAgendaApi::markTask()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, body);
    QFETCH(int, completed);
    QFETCH(bool, onDashboard);

    Appliance appliance;
    QVERIFY(appliance.start());
    const Answer answer = appliance.demo->put(path(QStringLiteral("tasks/") + id), body, "application/json", kWithKey);
    QCOMPARE(answer.status, 200);
    // The answer is exactly {"ok":true} and carries no copy of the record.
    QCOMPARE(answer.json(), (QJsonObject{{"ok", true}}));
    // A number, as the records carry it.
    const QJsonValue value = recordWithId(appliance.list(QStringLiteral("tasks")), id).value("completed");
    // The PUT sends a bool, but the record stores completed as a number.
    QVERIFY(value.isDouble());
    QCOMPARE(value.toInt(), completed);
    QCOMPARE(appliance.dashboardIds(QStringLiteral("tasks")).contains(id), onDashboard);
}

void TestDevboxAgendaApi::deleteRemoves_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("segment"); // as sent
    QTest::addColumn<QString>("id");

    QTest::newRow("event on today's dashboard") << "events"
                                                << "1"
                                                << "1";
    QTest::newRow("event, text id") << "events"
                                    << "evt-shared"
                                    << "evt-shared";
    // The percent-encoded hyphen is decoded before the lookup, so it deletes the record with the
    // plain text id.
    QTest::newRow("event, text id percent-encoded") << "events"
                                                    << "evt%2Dshared"
                                                    << "evt-shared";
    QTest::newRow("task") << "tasks"
                          << "13"
                          << "13";
    QTest::newRow("task, text id") << "tasks"
                                   << "task-call"
                                   << "task-call";
    QTest::newRow("daily reminder") << "reminders"
                                    << "21"
                                    << "21";
    QTest::newRow("reminder, text id") << "reminders"
                                       << "rem-bins"
                                       << "rem-bins";
}

void TestDevboxAgendaApi::deleteRemoves()
{
    QFETCH(QString, kind);
    QFETCH(QString, segment);
    QFETCH(QString, id);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QStringList before = idsOf(appliance.list(kind));
    QVERIFY(before.contains(id));
    const QString target = path(kind + QLatin1Char('/') + segment);
    const Answer answer = appliance.demo->del(target, kWithKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json(), (QJsonObject{{"ok", true}}));
    QStringList expected = before;
    expected.removeOne(id);
    // The remaining ids keep their order.
    QCOMPARE(idsOf(appliance.list(kind)), expected);
    // A deleted record also leaves today's dashboard.
    QVERIFY(!appliance.dashboardIds(kind).contains(id));
    // Deleting again finds nothing and gets 404.
    QCOMPARE(appliance.demo->del(target, kWithKey).status, 404);
}

void TestDevboxAgendaApi::unknownIds_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");

    QTest::newRow("PUT unknown id") << QByteArray("PUT") << path(QStringLiteral("tasks/999"));
    // Marking is for tasks, so an existing event's id gets 404.
    QTest::newRow("PUT an event's id") << QByteArray("PUT") << path(QStringLiteral("events/1"));
    // The id is matched as text, so 12.0 does not find task 12.
    QTest::newRow("PUT a number with a fraction") << QByteArray("PUT") << path(QStringLiteral("tasks/12.0"));
    QTest::newRow("DELETE unknown id") << QByteArray("DELETE") << path(QStringLiteral("events/999"));
    // Id 12 belongs to a task, and deleting it as an event finds nothing.
    QTest::newRow("DELETE another kind's id") << QByteArray("DELETE") << path(QStringLiteral("events/12"));
    QTest::newRow("DELETE two segments") << QByteArray("DELETE") << path(QStringLiteral("tasks/12/13"));
    // The encoded slash stays inside one segment and names an id that does not exist.
    QTest::newRow("DELETE with a slash encoded") << QByteArray("DELETE") << path(QStringLiteral("tasks/12%2F13"));
}

void TestDevboxAgendaApi::unknownIds()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);

    Appliance appliance;
    QVERIFY(appliance.start());
    const int total = appliance.total();
    const QJsonArray tasks = appliance.list(QStringLiteral("tasks"));
    const Answer answer = method == "PUT"
        ? appliance.demo->put(target, R"({"completed":true})", "application/json", kWithKey)
        : appliance.demo->del(target, kWithKey);
    QCOMPARE(answer.status, 404);
    // Nothing was added or removed in any list, and the tasks list is unchanged member for member.
    QCOMPARE(appliance.total(), total);
    QCOMPARE(appliance.list(QStringLiteral("tasks")), tasks);
}

void TestDevboxAgendaApi::slashInAnIdStaysOneSegment_data()
{
    QTest::addColumn<QString>("segment"); // as sent
    // The devbox's request log is looked up by this decoded path.
    QTest::addColumn<QString>("decoded"); // the path the HTTP library reports

    QTest::newRow("up and out") << "1%2F..%2F..%2Fx"
                                << "1/../../x";
    // Read as a path, or by its last segment, this would be task 12.
    QTest::newRow("up and into another task") << "1%2F..%2F12"
                                              << "1/../12";
}

void TestDevboxAgendaApi::slashInAnIdStaysOneSegment()
{
    QFETCH(QString, segment);
    QFETCH(QString, decoded);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray tasks = appliance.list(QStringLiteral("tasks"));
    const int total = appliance.total();
    const QString target = path(QStringLiteral("tasks/") + segment);
    // The marking PUT and the DELETE are both refused.
    QCOMPARE(appliance.demo->put(target, R"({"completed":true})", "application/json", kWithKey).status, 404);
    QCOMPARE(appliance.demo->del(target, kWithKey).status, 404);
    QCOMPARE(appliance.list(QStringLiteral("tasks")), tasks);
    QCOMPARE(appliance.total(), total);

    // What crossed the wire: one segment, its slashes encoded.
    const QList<QJsonObject> requests = appliance.devbox.requestsFor(path(QStringLiteral("tasks/") + decoded));
    QCOMPARE(requests.size(), 2);
    for (const QJsonObject &request : requests) {
        // The raw path equals the target as sent, so the encoded slashes crossed the wire as they
        // were.
        QCOMPARE(request.value("rawPath").toString(), target);
        QCOMPARE(request.value("status").toInt(), 404);
    }
}

void TestDevboxAgendaApi::signedOutGetsTheSignInPage_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");

    for (const char *kind : {"events", "tasks", "reminders", "dashboard"})
        QTest::addRow("GET %s", kind) << QByteArray("GET") << path(QLatin1String(kind)) << QByteArray();
    QTest::newRow("POST") << QByteArray("POST") << path(QStringLiteral("tasks"))
                          << QByteArray(R"({"title":"Sneaky","priority":"low"})");
    // Even a body past the 64 KiB limit gets the sign-in page and not 413.
    QTest::newRow("POST, too large") << QByteArray("POST") << path(QStringLiteral("tasks"))
                                     << QByteArray(70 * 1024, 'x');
    QTest::newRow("PUT") << QByteArray("PUT") << path(QStringLiteral("tasks/12"))
                         << QByteArray(R"({"completed":true})");
    QTest::newRow("DELETE") << QByteArray("DELETE") << path(QStringLiteral("events/1")) << QByteArray();
}

void TestDevboxAgendaApi::signedOutGetsTheSignInPage()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);

    // The key passes the gate but, without --companion-key-auth, is no session.
    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray tasks = appliance.list(QStringLiteral("tasks"));
    const QJsonArray events = appliance.list(QStringLiteral("events"));
    // This browser has no session, only the key header.
    Browser stranger(appliance.devbox.port());
    Answer answer;
    if (method == "GET")
        answer = stranger.get(target, kWithKey);
    else if (method == "POST")
        answer = stranger.post(target, body, "application/json", kWithKey);
    else if (method == "PUT")
        answer = stranger.put(target, body, "application/json", kWithKey);
    else
        answer = stranger.del(target, kWithKey);
    // Signed out, the answer is the sign-in HTML with status 200, not an error status.
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("text/html"));
    QVERIFY2(answer.body.contains("<form"), answer.body.left(200).constData());
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    // None of the writes changed anything.
    QCOMPARE(appliance.list(QStringLiteral("tasks")), tasks);
    QCOMPARE(appliance.list(QStringLiteral("events")), events);
}

void TestDevboxAgendaApi::badBodies_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray post("POST");
    const QByteArray put("PUT");
    const QString events = QStringLiteral("events");
    const QString tasks = QStringLiteral("tasks");
    const QString reminders = QStringLiteral("reminders");
    QTest::newRow("not JSON") << post << tasks << QByteArray(R"({"title":"x")") << 400;
    // A JSON array at the top is refused: the body must be an object.
    QTest::newRow("an array") << post << tasks << QByteArray(R"([{"title":"x","priority":"low"}])") << 400;
    QTest::newRow("empty") << post << events << QByteArray() << 400;
    QTest::newRow("no title") << post << tasks << QByteArray(R"({"priority":"low"})") << 400;
    // A title made only of spaces, tabs and newlines counts as blank.
    QTest::newRow("blank title") << post << tasks << QByteArray(R"({"title":" \t\n","priority":"low"})") << 400;
    QTest::newRow("null title") << post << tasks << QByteArray(R"({"title":null,"priority":"low"})") << 400;
    QTest::newRow("title a number") << post << events
                                    << QByteArray(R"({"title":5,"start":"2025-03-05T09:00","end":"2025-03-05T10:00"})")
                                    << 400;
    QTest::newRow("start no date") << post << events
                                   << QByteArray(R"({"title":"x","start":"tomorrow","end":"2025-03-05T10:00"})") << 400;
    QTest::newRow("end missing") << post << events << QByteArray(R"({"title":"x","start":"2025-03-05T09:00"})") << 400;
    QTest::newRow("location a list")
        << post << events
        << QByteArray(R"({"title":"x","start":"2025-03-05T09:00","end":"2025-03-05T10:00","location":[]})") << 400;
    QTest::newRow("priority unknown") << post << tasks << QByteArray(R"({"title":"x","priority":"asap"})") << 400;
    // Tasks must name a priority. The store always sends one.
    QTest::newRow("priority missing") << post << tasks << QByteArray(R"({"title":"x"})") << 400;
    QTest::newRow("due date month 13") << post << tasks
                                       << QByteArray(R"({"title":"x","due_date":"2025-13-01","priority":"low"})")
                                       << 400;
    QTest::newRow("notes an object") << post << tasks << QByteArray(R"({"title":"x","notes":{},"priority":"low"})")
                                     << 400;
    // push_enabled must be a JSON bool in a request, even though records carry it as 1 or 0.
    QTest::newRow("push_enabled a number")
        << post << reminders
        << QByteArray(R"({"title":"x","remind_at":"2025-03-05T09:00","repeat":"","push_enabled":1})") << 400;
    QTest::newRow("repeat unknown")
        << post << reminders
        << QByteArray(R"({"title":"x","remind_at":"2025-03-05T09:00","repeat":"yearly","push_enabled":true})") << 400;
    // The byte 0xff is not valid UTF-8, so the body is refused before its fields are checked.
    QTest::newRow("invalid UTF-8") << post << tasks << QByteArray("{\"title\":\"\xff\",\"priority\":\"low\"}") << 400;
    // Each é is two bytes in UTF-8, so the title is 2000 bytes but 1000 characters. The limit
    // counts characters, and this row is accepted.
    const QByteArray longest = QString(1000, QChar(0xe9)).toUtf8(); // 2000 bytes, 1000 characters
    QTest::newRow("title of 1000 characters")
        << post << tasks << R"({"title":")" + longest + R"(","priority":"low"})" << 200;
    // One extra leading e makes 1001 characters, one past the limit.
    QTest::newRow("title of 1001 characters")
        << post << tasks << R"({"title":"e)" + longest + R"(","priority":"low"})" << 400;
    // The notes alone fill 64 KiB, so with the rest of the body it is past the limit and answered
    // 413, not 400.
    QTest::newRow("body past 64 KiB") << post << tasks
                                      << R"({"title":"x","priority":"low","notes":")" + QByteArray(64 * 1024, 'n')
            + R"("})" << 413;
    // Two mebibytes of spaces get 413, not the 400 of a bad body.
    QTest::newRow("body of 2 MiB") << post << tasks << QByteArray(2 * 1024 * 1024, ' ') << 413;
    // completed must be a JSON bool. The number 1 is refused.
    QTest::newRow("PUT completed a number") << put << tasks << QByteArray(R"({"completed":1})") << 400;
    QTest::newRow("PUT without completed") << put << tasks << QByteArray(R"({"done":true})") << 400;
    // true is valid JSON but not an object.
    QTest::newRow("PUT not JSON") << put << tasks << QByteArray("true") << 400;
}

void TestDevboxAgendaApi::badBodies()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray before = appliance.list(kind);
    // A PUT marks task 12, and a POST creates in the kind's list.
    const QString target = method == "PUT" ? path(kind + QStringLiteral("/12")) : path(kind);
    const Answer answer = method == "PUT" ? appliance.demo->put(target, body, "application/json", kWithKey)
                                          : appliance.demo->post(target, body, "application/json", kWithKey);
    QCOMPARE(answer.status, status);
    // Refusals are JSON as well, with a non-empty error member.
    QVERIFY(answer.contentType.startsWith("application/json"));
    if (status != 200) {
        QVERIFY2(!answer.json().value("error").toString().isEmpty(), answer.body.constData());
        QCOMPARE(appliance.list(kind), before);
    } else {
        // The one accepted row adds exactly one record.
        QCOMPARE(appliance.list(kind).size(), before.size() + 1);
    }
}

void TestDevboxAgendaApi::recordsPerUserAreBounded()
{
    Appliance appliance;
    QVERIFY(appliance.start());
    const QString tasks = path(QStringLiteral("tasks"));
    const QByteArray body = R"({"title":"One more","priority":"low"})";
    // Posts kMaxRecords minus kSeededRecords tasks, 483, so the three lists hold 500 in all.
    for (int i = kSeededRecords; i < kMaxRecords; ++i)
        QCOMPARE(appliance.demo->post(tasks, body, "application/json", kWithKey).status, 200);
    QCOMPARE(appliance.total(), kMaxRecords);
    const QByteArray event = R"({"title":"x","start":"2025-03-05T09:00","end":"2025-03-05T10:00"})";
    // The cap covers all kinds together, so an event is refused with 507 too.
    QCOMPARE(appliance.demo->post(path(QStringLiteral("events")), event, "application/json", kWithKey).status, 507);
    QCOMPARE(appliance.demo->post(tasks, body, "application/json", kWithKey).status, 507);
    // Neither refused create added a record.
    QCOMPARE(appliance.total(), kMaxRecords);

    // Room again after a delete.
    QCOMPARE(appliance.demo->del(path(QStringLiteral("tasks/12")), kWithKey).status, 200);
    QCOMPARE(appliance.demo->post(tasks, body, "application/json", kWithKey).status, 200);
}

void TestDevboxAgendaApi::faultSwitchOnAnAgendaPath_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    const QJsonObject created{{"mode", "status"}, {"status", 201}};
    QTest::newRow("create answered 201") << QByteArray("POST") << path(QStringLiteral("tasks")) << created << 201
                                         << QByteArray("application/json");
    QTest::newRow("delete answered 404") << QByteArray("DELETE") << path(QStringLiteral("tasks/12"))
                                         << QJsonObject{{"mode", "status"}, {"status", 404}} << 404
                                         << QByteArray("application/json");
    QTest::newRow("mark answered 500") << QByteArray("PUT") << path(QStringLiteral("tasks/12"))
                                       << QJsonObject{{"mode", "status"}, {"status", 500}} << 500
                                       << QByteArray("application/json");
    QTest::newRow("dashboard answered 401")
        << QByteArray("GET") << path(QStringLiteral("dashboard")) << QJsonObject{{"mode", "status"}, {"status", 401}}
        << 401 << QByteArray("application/json");
    // Page mode serves a signed-in request the sign-in HTML at 200, as a signed-out visitor would
    // get.
    QTest::newRow("signed-in create gets the sign-in page")
        << QByteArray("POST") << path(QStringLiteral("tasks")) << QJsonObject{{"mode", "page"}} << 200
        << QByteArray("text/html");
}

void TestDevboxAgendaApi::faultSwitchOnAnAgendaPath()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray tasks = appliance.list(QStringLiteral("tasks"));
    QVERIFY(appliance.devbox.setFault(target, fault));
    const QByteArray body = method == "PUT" ? R"({"completed":true})" : R"({"title":"Faulted","priority":"low"})";
    Answer answer;
    if (method == "GET")
        answer = appliance.demo->get(target, kWithKey);
    else if (method == "POST")
        answer = appliance.demo->post(target, body, "application/json", kWithKey);
    else if (method == "PUT")
        answer = appliance.demo->put(target, body, "application/json", kWithKey);
    else
        answer = appliance.demo->del(target, kWithKey);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.contentType.startsWith(contentType), answer.contentType.constData());
    // The test requires clearing the fault to succeed before it checks that the path works again.
    QVERIFY(appliance.devbox.clearFault(target));

    // The fault answered instead of the agenda: nothing changed, and the path answers as before.
    QCOMPARE(appliance.list(QStringLiteral("tasks")), tasks);
    // After clearing, the dashboard answers 200 again.
    QCOMPARE(appliance.demo->get(path(QStringLiteral("dashboard")), kWithKey).status, 200);
    QList<QJsonObject> faulted;
    for (const QJsonObject &request : appliance.devbox.requestsFor(target)) {
        // Requests the fault answered are recorded with a fault member. There must be exactly one,
        // with the method and status used here.
        if (request.contains(QStringLiteral("fault")))
            faulted << request;
    }
    QCOMPARE(faulted.size(), 1);
    QCOMPARE(faulted.first().value("method").toString().toUtf8(), method);
    QCOMPARE(faulted.first().value("status").toInt(), status);
}

QTEST_GUILESS_MAIN(TestDevboxAgendaApi)
#include "test_devbox_agenda_api.moc"

/*
 * Tests agendarequests and the agenda record helpers. They check the exact JSON bytes each body
 * builder sends, including key order and escaping, and the path recordPath() builds from a
 * record's id. They also check that OvHttp::urlFor keeps that path as it is, and how agenda reads
 * loosely typed fields and lists. Records come from ojson::parse on literal texts.
 */
#include "services/ManualClock.h"
#include "services/OvHttp.h"
#include "services/assistant/AgendaRecords.h"
#include "services/assistant/AgendaRequests.h"

#include <QTest>
#include <QTimeZone>

using namespace agendarequests;

namespace {

const QTimeZone kZone("Europe/Berlin");

QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), kZone);
}

// Normal priority and no repeat are the defaults; values holds the sheet's text fields in order,
// with the title first.
SheetResult sheet(QStringList values, std::optional<QDate> date = {}, std::optional<QTime> time = {},
                  QString priority = QStringLiteral("normal"), QString repeat = {})
{
    return SheetResult{values, date, time, priority, repeat};
}

// Every literal passed here is a JSON object, so the parse result and toObject() are present.
agenda::Record record(const char *json)
{
    return *ojson::parse(QByteArray(json))->toObject();
}

} // namespace

class TestAgendaRequests : public QObject {
    Q_OBJECT
private slots:
    void bodiesInTheirOrder_data();
    void bodiesInTheirOrder();
    void recordPaths_data();
    void recordPaths();
    void recordReadings();
};

// Compared as raw bytes, so key order and escaping are part of what is checked.
void TestAgendaRequests::bodiesInTheirOrder_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("sent");
    // With no time picked at 14:20, the reminder comes an hour later, and push is on.
    QTest::newRow("reminder at 14:20, once") << reminderBody(sheet({"Water plants"}), at(3, 5, 14, 20))
                                             << QByteArray(R"({"title":"Water plants","remind_at":"2025-03-05T15:20",)"
                                                           R"("repeat":"","push_enabled":true})");
    QTest::newRow("reminder at 23:30, weekly")
        << reminderBody(sheet({"Bins"}, {}, {}, "normal", "weekly"), at(3, 5, 23, 30))
        << QByteArray(R"({"title":"Bins","remind_at":"2025-03-06T00:30","repeat":"weekly","push_enabled":true})");
    // Empty notes and no date leave those keys out rather than sending empty strings.
    QTest::newRow("task without date or notes")
        << taskBody(sheet({"Call Ana", ""})) << QByteArray(R"({"title":"Call Ana","priority":"normal"})");
    QTest::newRow("task with everything")
        << taskBody(sheet({"Call Ana", "about the trip"}, QDate(2025, 5, 1), {}, "urgent"))
        << QByteArray(R"({"title":"Call Ana","notes":"about the trip","due_date":"2025-05-01","priority":"urgent"})");
    // Without a time, the event takes the default 09:00 to 10:00 on the picked date.
    QTest::newRow("event on 24 December without a time")
        << eventBody(sheet({"Dinner", ""}, QDate(2025, 12, 24)), at(3, 5, 14, 20))
        << QByteArray(R"({"title":"Dinner","start":"2025-12-24T09:00","end":"2025-12-24T10:00"})");
    QTest::newRow("event at 23:30 with a place")
        << eventBody(sheet({"Dinner", "Home"}, QDate(2025, 12, 24), QTime(23, 30)), at(3, 5, 14, 20))
        << QByteArray(R"({"title":"Dinner","start":"2025-12-24T23:30","end":"2025-12-25T00:30","location":"Home"})");
    QTest::newRow("quotes and markup stay text")
        << taskBody(sheet({"\"<b>\" & co"}))
        << QByteArray(R"({"title":"\"\u003cb\u003e\" \u0026 co","priority":"normal"})");
    QTest::newRow("marked done") << completedBody(true) << QByteArray(R"({"completed":true})");
    QTest::newRow("marked open") << completedBody(false) << QByteArray(R"({"completed":false})");
}

void TestAgendaRequests::bodiesInTheirOrder()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, sent);
    QCOMPARE(body, sent);
}

void TestAgendaRequests::recordPaths_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path"); // empty: no request
    QTest::newRow("a whole number") << QByteArray(R"({"id": 12})") << "/api/assistant/tasks/12";
    // A real with a whole value prints without a fraction, giving the same path as the integer.
    QTest::newRow("a whole number written as a real") << QByteArray(R"({"id": 12.0})") << "/api/assistant/tasks/12";
    QTest::newRow("a text") << QByteArray(R"({"id": "evt-shared"})") << "/api/assistant/tasks/evt-shared";
    // The id is percent-encoded as one segment: '/' becomes %2F, so the dots stay inside the
    // segment.
    QTest::newRow("slashes and dots stay one segment")
        << QByteArray(R"({"id": "1/../../x"})") << "/api/assistant/tasks/1%2F..%2F..%2Fx";
    QTest::newRow("query and fragment characters")
        << QByteArray(R"({"id": "a?b#c d"})") << "/api/assistant/tasks/a%3Fb%23c%20d";
    // Non-ASCII ids are encoded as UTF-8 bytes: ü becomes %C3%BC.
    QTest::newRow("non-ASCII") << QByteArray(R"({"id": "ü"})") << "/api/assistant/tasks/%C3%BC";
    QTest::newRow("no id") << QByteArray(R"({"title": "x"})") << "";
    QTest::newRow("null id") << QByteArray(R"({"id": null})") << "";
    QTest::newRow("empty id") << QByteArray(R"({"id": ""})") << "";
    QTest::newRow("an object as id") << QByteArray(R"({"id": {}})") << "";
    // '.' and '..' are refused, since as path segments they would name the tasks path itself or
    // its parent.
    QTest::newRow("dot") << QByteArray(R"({"id": "."})") << "";
    QTest::newRow("dot dot") << QByteArray(R"({"id": ".."})") << "";
}

void TestAgendaRequests::recordPaths()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    const std::optional<QString> made = recordPath(agenda::Kind::Task, agenda::idOf(record(json.constData())));
    QCOMPARE(made.value_or(QString()), path);
    if (made) {
        // And it reaches the appliance as that one segment.
        const QUrl url = OvHttp::urlFor(*OrvaneServer::parse(QStringLiteral("127.0.0.1:1337")), *made);
        QCOMPARE(url.path(QUrl::FullyEncoded), path);
    }
}

void TestAgendaRequests::recordReadings()
{
    // A non-zero number counts as done, while the string "yes" does not.
    const agenda::Record done2 = record(R"({"id": 1, "completed": 2})");
    const agenda::Record open = record(R"({"id": 2})");
    const agenda::Record odd = record(R"({"id": 3, "completed": "yes", "priority": null, "title": 5})");
    QVERIFY(agenda::isDone(done2));
    QVERIFY(!agenda::isDone(open));
    QVERIFY(!agenda::isDone(odd));
    // A missing or null priority falls back to normal, and a non-string title reads as empty.
    QCOMPARE(agenda::priority(open), "normal");
    QCOMPARE(agenda::priority(odd), "normal");
    QCOMPARE(agenda::text(odd, u"title"), "");
    // push_enabled counts as on when absent; a number counts by whether it is non-zero.
    QVERIFY(agenda::pushOn(record(R"({"id": 1})")));
    QVERIFY(agenda::pushOn(record(R"({"push_enabled": 1})")));
    QVERIFY(!agenda::pushOn(record(R"({"push_enabled": 0})")));

    // Only a list's objects are records; a member that is no list is no listing.
    const ojson::Value reply = *ojson::parse(R"({"tasks": [{"id": 1}, 2, null, {"id": 3}], "events": null,
                                                "reminders": "none"})");
    QCOMPARE(agenda::listOf(reply, u"tasks")->size(), 2);
    // A null member and a missing member both read as empty lists, while a string makes listOf
    // return nothing.
    QCOMPARE(agenda::listOf(reply, u"events")->size(), 0);
    QCOMPARE(agenda::listOf(reply, u"missing")->size(), 0);
    QVERIFY(!agenda::listOf(reply, u"reminders"));

    // A reply of countless empty records keeps the first ones.
    QByteArray many = "{\"events\": [";
    // Builds ten empty records past the limit, so the result must be cut to exactly kMaxRecords.
    for (qsizetype i = 0; i < agenda::kMaxRecords + 10; ++i)
        many += i ? ",{}" : "{}";
    many += "]}";
    QCOMPARE(agenda::listOf(*ojson::parse(many), u"events")->size(), agenda::kMaxRecords);
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestAgendaRequests)
#include "test_agenda_requests.moc"

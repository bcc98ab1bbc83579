// The development appliance's status endpoints as the status screen polls them: who may read them
// (the page session; the access key only under --companion-key-auth), and their shapes, with the
// member order the appliance sends (sensors and services are shown in it).
#include "DevboxBrowser.h"
#include "DevboxProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using devboxbrowser::Answer;
using devboxbrowser::Browser;

namespace {
// Same compile-time key as in the other devbox tests.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
// whoMayRead reads each of these under every access row; all five answer 200 whether the read is
// allowed or not.
const QStringList kPaths{QStringLiteral("/stats"), QStringLiteral("/service-statuses"),
                         QStringLiteral("/api/jobs/active"), QStringLiteral("/api/users/online"),
                         QStringLiteral("/api/push/health")};

// Holding the key header alone is not enough to read the status endpoints unless
// --companion-key-auth is given.
const devboxbrowser::Headers kWithKey{{"X-OV-Zavudo-Key", kAccessKey}};

// Signs in as demo; true when the devbox took it.
bool signIn(Browser &browser)
{
    // A successful sign-in answers 303; any other status, such as 200 with the form again, means
    // refused.
    return browser
               .postForm(QStringLiteral("/login"),
                         {{QStringLiteral("user"), QStringLiteral("demo")},
                          {QStringLiteral("password"), QStringLiteral("demo")}},
                         kWithKey)
               .status
        == 303;
}

// The member names of the JSON object that starts at body[open], in the order sent (QJsonObject
// sorts them). Enough for the devbox's answers, whose texts hold no escaped quotes.
QStringList keysInOrder(const QByteArray &body, int open)
{
    QStringList keys;
    // depth counts open braces and brackets, so only strings directly inside the outer object, at
    // depth 1, are taken as keys.
    int depth = 0;
    // qMax guards a negative start; scanning may begin before the object, since depth stays 0
    // until its brace.
    for (int i = qMax(0, open); i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') {
            // Jumps to the next quote, so braces inside strings do not move depth; an escaped
            // quote would end the string early, hence the rule about texts.
            const int close = body.indexOf('"', i + 1);
            // An unterminated string ends the scan with the keys found so far.
            if (close < 0)
                break;
            // A string is a key only when a colon follows at once: in {"a":"b"} only a is taken,
            // since "b" is followed by a brace; whitespace before the colon would hide a key.
            if (depth == 1 && body.mid(close + 1, 1) == ":")
                keys << QString::fromUtf8(body.mid(i + 1, close - i - 1));
            i = close;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            break;
        }
    }
    return keys;
}

QStringList memberKeysInOrder(const QByteArray &body, const QByteArray &member)
{
    // Matches the member's name and colon with no space between, as the devbox sends it; the first
    // occurrence in the body wins.
    const QByteArray opening = "\"" + member + "\":";
    const int at = body.indexOf(opening);
    // Scanning starts right after the colon, so the member's value must be an object; an absent
    // member gives an empty list.
    return at < 0 ? QStringList() : keysInOrder(body, at + opening.size());
}

bool isPercentList(const QJsonValue &value, int count)
{
    // A value that is not an array becomes an empty array, which fails any count above zero.
    const QJsonArray list = value.toArray();
    if (list.size() != count)
        return false;
    for (const QJsonValue &element : list) {
        // Each element must be a number from 0 to 100, bounds included.
        if (!element.isDouble() || element.toDouble() < 0 || element.toDouble() > 100)
            return false;
    }
    return true;
}
} // namespace

class TestDevboxStatusApi : public QObject {
    Q_OBJECT
private slots:
    void whoMayRead_data();
    void whoMayRead();
    void statsShape();
    void servicesInTheSentOrder();
    void jobsAndUsers();
};

void TestDevboxStatusApi::whoMayRead_data()
{
    QTest::addColumn<bool>("keyAuth"); // --companion-key-auth
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("query"); // added to every path
    QTest::addColumn<bool>("keyHeader");
    QTest::addColumn<bool>("allowed"); // else the sign-in page, as a page that has not signed in gets it

    // The mkey query carries the key; the row with it and no key header tests the query path
    // alone.
    const QString mkey = QStringLiteral("?mkey=") + QString::fromLatin1(kAccessKey);
    // Without key access a session is the only way in; the key header then just passes the gate.
    QTest::newRow("session") << false << true << QString() << true << true;
    QTest::newRow("the key alone") << false << false << QString() << true << false;
    QTest::newRow("the key alone, key access on") << true << false << QString() << true << true;
    // With key access on, the key in the query suffices without header or session.
    QTest::newRow("mkey alone, key access on") << true << false << mkey << false << true;
    QTest::newRow("session, key access on") << true << true << QString() << true << true;
    // The gateway cookie passes the gate, but it is not the key: still no session.
    QTest::newRow("gateway cookie, key access on") << true << false << QString() << false << false;
}

void TestDevboxStatusApi::whoMayRead()
{
    QFETCH(bool, keyAuth);
    QFETCH(bool, signedIn);
    QFETCH(QString, query);
    QFETCH(bool, keyHeader);
    QFETCH(bool, allowed);

    DevboxProcess devbox;
    QString error;
    // --companion-key-auth is passed only for keyAuth rows.
    const QStringList arguments = keyAuth ? QStringList{QStringLiteral("--companion-key-auth")} : QStringList{};
    QVERIFY2(devbox.start(arguments, 0, false, &error), qPrintable(error));
    Browser visitor(devbox.port());
    // Every visitor holds the gateway cookie, as a page opened with the key does.
    QCOMPARE(visitor.get(QStringLiteral("/?mkey=") + QString::fromLatin1(kAccessKey)).status, 200);
    // Sign-in comes after the gateway cookie was received, so it runs with the gate already
    // passed.
    if (signedIn)
        QVERIFY(signIn(visitor));
    // query is appended to every path, so the mkey row sends the key on each request.
    for (const QString &path : kPaths) {
        const Answer answer = visitor.get(path + query, keyHeader ? kWithKey : devboxbrowser::Headers{});
        // Status is 200 both when allowed and when refused; only the body's type tells them apart.
        QVERIFY2(answer.status == 200, qPrintable(path + QStringLiteral(": ") + QString::number(answer.status)));
        // no-store is required on both kinds of answer, the data and the sign-in page alike.
        QCOMPARE(answer.cacheControl, QByteArray("no-store"));
        if (allowed) {
            QVERIFY2(answer.contentType.startsWith("application/json"), qPrintable(path));
            QVERIFY2(QJsonDocument::fromJson(answer.body).isObject(), answer.body.constData());
        } else {
            // A refused read gets the HTML sign-in page, recognised by its form.
            QVERIFY2(answer.contentType.startsWith("text/html"), qPrintable(path));
            QVERIFY2(answer.body.contains("<form"), answer.body.left(200).constData());
        }
    }
}

void TestDevboxStatusApi::statsShape()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    Browser visitor(devbox.port());
    QVERIFY(signIn(visitor));
    // The key header clears the gate while the session set by signIn grants the read.
    const Answer answer = visitor.get(QStringLiteral("/stats"), kWithKey);
    QCOMPARE(answer.status, 200);
    const QJsonObject stats = answer.json();

    // Each gauge must be a number between 0 and 100.
    for (const char *gauge : {"cpu_percent", "gpu_percent", "memory_percent", "swap_percent", "disk_percent"}) {
        const QJsonValue value = stats.value(QLatin1String(gauge));
        QVERIFY2(value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 100, gauge);
    }
    // Total memory is exactly 64.0; used memory must lie strictly between 0 and that total.
    QCOMPARE(stats.value("memory_total_gb").toDouble(), 64.0);
    QVERIFY(stats.value("memory_used_gb").toDouble() > 0);
    QVERIFY(stats.value("memory_used_gb").toDouble() < 64);
    QVERIFY(stats.value("disk_used_gb").toDouble() < stats.value("disk_total_gb").toDouble());
    // Uptime reads like "3d 4h 15m": days, hours and minutes, each number followed by its unit,
    // single spaces between.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+d \\d+h \\d+m$")).match(stats.value("uptime").toString()).hasMatch(),
        qPrintable(stats.value("uptime").toString()));
    QVERIFY(stats.value("gpu_temp_c").isDouble());
    QVERIFY(stats.value("gpu_power_mw").isDouble());

    // Six sensors, sent in the appliance's order, which is not the alphabet's.
    const QStringList sensors = memberKeysInOrder(answer.body, "temps_c");
    // The raw body is scanned because QJsonObject would hand these names back sorted.
    QCOMPARE(sensors, (QStringList{"nvme", "cpu_package", "gpu_hotspot", "board", "ambient", "vrm"}));
    for (const QString &sensor : sensors)
        QVERIFY(stats.value("temps_c").toObject().value(sensor).isDouble());

    // Four history series of exactly 30 percentages each.
    const QJsonObject history = stats.value("history").toObject();
    for (const char *series : {"cpu", "gpu", "mem", "swap"})
        QVERIFY2(isPercentList(history.value(QLatin1String(series)), 30), series);
}

void TestDevboxStatusApi::servicesInTheSentOrder()
{
    DevboxProcess devbox;
    QString error;
    // With key access on, the key header alone reads the endpoint; no sign-in happens in this
    // test.
    QVERIFY2(devbox.start({QStringLiteral("--companion-key-auth")}, 0, false, &error), qPrintable(error));
    // A temporary Browser suffices, as no cookie has to persist.
    const Answer answer = Browser(devbox.port()).get(QStringLiteral("/service-statuses"), kWithKey);
    QCOMPARE(answer.status, 200);

    // The top-level keys in the order sent, the order the status screen lists the services in.
    const QStringList keys = keysInOrder(answer.body, 0);
    QCOMPARE(keys, (QStringList{"tts", "acestep", "openwebui", "sd", "whisper", "comfyui"}));
    QStringList states;
    // Each service's "state" member is collected in that order.
    for (const QString &key : keys)
        states << answer.json().value(key).toObject().value("state").toString();
    // Each of the four states must appear on some service; which service holds which is not
    // checked.
    for (const char *state : {"started", "starting", "failed", "stopped"})
        QVERIFY2(states.contains(QLatin1String(state)), state);
}

void TestDevboxStatusApi::jobsAndUsers()
{
    DevboxProcess devbox;
    QString error;
    // Two --user options set the devbox's users to ada and bob.
    QVERIFY2(devbox.start({QStringLiteral("--companion-key-auth"), QStringLiteral("--user"), QStringLiteral("ada:x"),
                           QStringLiteral("--user"), QStringLiteral("bob:y")},
                          0, false, &error),
             qPrintable(error));
    Browser visitor(devbox.port());

    // The first job starts with the devbox and runs 30 s; its start is a real, fraction included.
    const Answer jobs = visitor.get(QStringLiteral("/api/jobs/active"), kWithKey);
    QCOMPARE(jobs.status, 200);
    const QJsonArray list = jobs.json().value("jobs").toArray();
    QVERIFY(!list.isEmpty());
    const QJsonObject first = list.first().toObject();
    QCOMPARE(first.value("type").toString(), QStringLiteral("music"));
    QCOMPARE(first.value("username").toString(), QStringLiteral("ada"));
    QCOMPARE(first.value("display_name").toString(), QStringLiteral("Ada"));
    // Seconds since the epoch as a double, within 120 s of now, so a start given in milliseconds
    // fails.
    const double startedAt = first.value("started_at").toDouble();
    QVERIFY(qAbs(startedAt - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 120);
    // The raw text must show a fractional part, since the parsed value reads 12.0 and 12 alike.
    QVERIFY2(
        QRegularExpression(QStringLiteral("\"started_at\":\\d+\\.\\d+")).match(QString::fromUtf8(jobs.body)).hasMatch(),
        jobs.body.constData());

    // The devbox's own users; the second one has an empty display name.
    const QJsonArray users = visitor.get(QStringLiteral("/api/users/online"), kWithKey).json().value("users").toArray();
    // Exactly the two configured users, in the order they were given.
    QCOMPARE(users.size(), 2);
    QCOMPARE(users.at(0).toObject().value("username").toString(), QStringLiteral("ada"));
    QCOMPARE(users.at(1).toObject().value("username").toString(), QStringLiteral("bob"));
    // An empty string, not null or missing: QJsonValue(QString()) is a string value, so an
    // undefined member would not compare equal.
    QCOMPARE(users.at(1).toObject().value("display_name"), QJsonValue(QString()));

    const QJsonObject push = visitor.get(QStringLiteral("/api/push/health"), kWithKey).json();
    // Push reports configured as true and two devices.
    QCOMPARE(push.value("configured"), QJsonValue(true));
    QCOMPARE(push.value("devices").toInt(), 2);
}

QTEST_GUILESS_MAIN(TestDevboxStatusApi)
#include "test_devbox_status_api.moc"

#include "TempPrefs.h"
#include "services/PrefsService.h"

#include <QFile>
#include <QSettings>
#include <QTest>

namespace {
OrvaneServer server(const QString &host, int port, const QString &name = QStringLiteral("Edge"))
{
    return OrvaneServer(name, host, port);
}

QStringList ids(const QList<OrvaneServer> &servers)
{
    QStringList list;
    for (const auto &s : servers)
        list << s.id();
    return list;
}

// What another program (or an administrator) sees in the file.
QSettings fileView(const TempPrefs &prefs)
{
    return QSettings(prefs.filePath(), QSettings::IniFormat);
}
} // namespace

class TestPrefsService : public QObject {
    Q_OBJECT
private slots:
    void lastServerRoundTripsThroughTheFile();
    void lastServerThatDoesNotDecodeLoadsAsNothing_data();
    void lastServerThatDoesNotDecodeLoadsAsNothing();
    void knownServerList_data();
    void knownServerList();
    void administratorSeededValuesAreRead();
    void sessionIds();
    void autoplayIsConsumedOnce();
    void appLockAndDownloads();
};

void TestPrefsService::lastServerRoundTripsThroughTheFile()
{
    TempPrefs prefs;
    QVERIFY(!PrefsService::loadLastServer());
    PrefsService::saveLastServer(server(QStringLiteral("10.0.0.2"), 1337, QStringLiteral("Lab")));
    QVERIFY(PrefsService::flush());

    // The file holds the JSON text and the known list, readable by a fresh store.
    QCOMPARE(fileView(prefs).value(QStringLiteral("last_server")).toString(),
             OrvaneServer(QStringLiteral("Lab"), QStringLiteral("10.0.0.2"), 1337).toJsonText());
    PrefsService::reopen();
    const auto last = PrefsService::loadLastServer();
    QVERIFY(last);
    QCOMPARE(last->name(), QStringLiteral("Lab"));
    QCOMPARE(ids(PrefsService::loadKnownServers()), QStringList{QStringLiteral("10.0.0.2:1337")});

    PrefsService::clearLastServer();
    QVERIFY(!PrefsService::loadLastServer());
    // Clearing the last appliance keeps it known.
    QCOMPARE(PrefsService::loadKnownServers().size(), 1);
}

void TestPrefsService::lastServerThatDoesNotDecodeLoadsAsNothing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("not json") << "192.168.1.50";
    QTest::newRow("no host") << R"({"name":"Edge","port":1337})";
    QTest::newRow("array") << R"([{"host":"h"}])";
}

void TestPrefsService::lastServerThatDoesNotDecodeLoadsAsNothing()
{
    QFETCH(QString, stored);
    TempPrefs prefs;
    {
        QSettings file = fileView(prefs);
        file.setValue(QStringLiteral("last_server"), stored);
    }
    PrefsService::reopen();
    QVERIFY(!PrefsService::loadLastServer());
}

// Each row: stored list, then operations ("+host:port[:name]" adds, "-host" removes), then the
// ids expected from loadKnownServers() and the number of raw entries left in the file.
void TestPrefsService::knownServerList_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("rawEntries");

    const QString a = OrvaneServer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1337).toJsonText();
    const QString b = OrvaneServer(QStringLiteral("B"), QStringLiteral("10.0.0.2"), 1337).toJsonText();
    const QString b80 = OrvaneServer(QStringLiteral("B"), QStringLiteral("10.0.0.2"), 80).toJsonText();

    QTest::newRow("add appends, oldest first") << QStringList{} << QStringList{"+10.0.0.1:1337", "+10.0.0.2:1337"}
                                               << QStringList{"10.0.0.1:1337", "10.0.0.2:1337"} << 2;
    QTest::newRow("same id, other name collapses and moves last")
        << QStringList{a, b} << QStringList{"+10.0.0.1:1337:Renamed"}
        << QStringList{"10.0.0.2:1337", "10.0.0.1:1337"} << 2;
    QTest::newRow("same host, two ports are two entries")
        << QStringList{b} << QStringList{"+10.0.0.2:80"} << QStringList{"10.0.0.2:1337", "10.0.0.2:80"} << 2;
    QTest::newRow("remove takes every port of the host")
        << QStringList{a, b, b80} << QStringList{"-10.0.0.2"} << QStringList{"10.0.0.1:1337"} << 1;
    QTest::newRow("undecodable entries: skipped on load")
        << QStringList{"garbage", a, R"({"port":1})"} << QStringList{} << QStringList{"10.0.0.1:1337"} << 3;
    QTest::newRow("undecodable entries: add drops them")
        << QStringList{"garbage", a} << QStringList{"+10.0.0.2:1337"}
        << QStringList{"10.0.0.1:1337", "10.0.0.2:1337"} << 2;
    QTest::newRow("undecodable entries: remove keeps them")
        << QStringList{"garbage", a} << QStringList{"-10.0.0.1"} << QStringList{} << 1;
    QTest::newRow("remove of an unknown host changes nothing")
        << QStringList{a} << QStringList{"-10.9.9.9"} << QStringList{"10.0.0.1:1337"} << 1;
}

void TestPrefsService::knownServerList()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, expected);
    QFETCH(int, rawEntries);

    TempPrefs prefs;
    if (!stored.isEmpty()) {
        QSettings file = fileView(prefs);
        file.setValue(QStringLiteral("known_servers"), stored);
    }
    PrefsService::reopen();

    for (const QString &op : operations) {
        const QStringList parts = op.mid(1).split(u':');
        if (op.startsWith(u'+'))
            PrefsService::addKnownServer(
                server(parts[0], parts[1].toInt(), parts.size() > 2 ? parts[2] : QStringLiteral("Edge")));
        else
            PrefsService::removeKnownServer(parts[0]);
    }
    QCOMPARE(ids(PrefsService::loadKnownServers()), expected);
    QVERIFY(PrefsService::flush());
    QCOMPARE(fileView(prefs).value(QStringLiteral("known_servers")).toStringList().size(), rawEntries);
}

void TestPrefsService::administratorSeededValuesAreRead()
{
    TempPrefs prefs;
    QFile file(prefs.filePath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written by hand, as an administrator would pre-seed a machine.
    file.write(R"([General]
last_server="{\"host\":\"edge.lan\",\"port\":1337}"
known_servers="{\"host\":\"edge.lan\",\"port\":1337}", "{\"host\":\"old.lan\"}"
app_lock_enabled=true
)");
    file.close();
    PrefsService::reopen();

    const auto last = PrefsService::loadLastServer();
    QVERIFY(last);
    QCOMPARE(last->id(), QStringLiteral("edge.lan:1337"));
    QCOMPARE(last->name(), QStringLiteral("Orvane Edge"));
    QCOMPARE(ids(PrefsService::loadKnownServers()), (QStringList{"edge.lan:1337", "old.lan:80"}));
    QVERIFY(PrefsService::loadAppLock());
}

void TestPrefsService::sessionIds()
{
    TempPrefs prefs;
    QVERIFY(!PrefsService::loadSessionId(QStringLiteral("10.0.0.2")));
    PrefsService::saveSessionId(QStringLiteral("10.0.0.2"), QStringLiteral("s-1"));
    // An empty id leaves the stored one in place.
    PrefsService::saveSessionId(QStringLiteral("10.0.0.2"), QString());
    QCOMPARE(PrefsService::loadSessionId(QStringLiteral("10.0.0.2")).value_or(QString()), QStringLiteral("s-1"));
    QVERIFY(PrefsService::flush());
    QCOMPARE(fileView(prefs).value(QStringLiteral("ov_session_id::10.0.0.2")).toString(), QStringLiteral("s-1"));

    // Shared by every port of the host; cleared by host.
    PrefsService::clearSessionId(QStringLiteral("10.0.0.2"));
    QVERIFY(!PrefsService::loadSessionId(QStringLiteral("10.0.0.2")));
}

void TestPrefsService::autoplayIsConsumedOnce()
{
    TempPrefs prefs;
    QVERIFY(!PrefsService::consumeAutoplayMusic());
    {
        QSettings file = fileView(prefs);
        file.setValue(QStringLiteral("ov_autoplay_music"), true);
    }
    PrefsService::reopen();
    QVERIFY(PrefsService::consumeAutoplayMusic());
    QVERIFY(!PrefsService::consumeAutoplayMusic());
    QVERIFY(PrefsService::flush());
    QVERIFY(!fileView(prefs).contains(QStringLiteral("ov_autoplay_music")));

    // Stored false: stays stored, answers false.
    {
        QSettings file = fileView(prefs);
        file.setValue(QStringLiteral("ov_autoplay_music"), false);
    }
    PrefsService::reopen();
    QVERIFY(!PrefsService::consumeAutoplayMusic());
    QVERIFY(PrefsService::flush());
    QVERIFY(fileView(prefs).contains(QStringLiteral("ov_autoplay_music")));
}

void TestPrefsService::appLockAndDownloads()
{
    TempPrefs prefs;
    QVERIFY(!PrefsService::loadAppLock());
    PrefsService::saveAppLock(true);
    QVERIFY(PrefsService::loadAppLock());
    QVERIFY(!PrefsService::loadDownloadsJson());
    PrefsService::saveDownloadsJson(QStringLiteral(R"({"tracks":[]})"));
    QVERIFY(PrefsService::flush());
    PrefsService::reopen();
    QVERIFY(PrefsService::loadAppLock());
    QCOMPARE(PrefsService::loadDownloadsJson().value_or(QString()), QStringLiteral(R"({"tracks":[]})"));
}

QTEST_GUILESS_MAIN(TestPrefsService)
#include "test_prefs_service.moc"

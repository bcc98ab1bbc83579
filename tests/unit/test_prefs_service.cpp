/*
 * Tests the preferences service against a temporary INI file, and reads or writes that same file
 * directly through QSettings to check what lands on disk and what a fresh load makes of values put
 * there by hand. Most tests seed the file, call PrefsService::reopen so the service loads it
 * again, and call flush before looking at the file. Session-id tests first pick a secret store
 * kind through registerStore, which clears earlier registrations, and reset the registrations
 * again at the end so the next test starts without a store. Three tests skip unless ctest sets an
 * environment variable for a special bus setup.
 */
#include "Platform.h"
#include "TempPrefs.h"
#include "qt/KeychainSecretStore.h"
#include "services/ManualClock.h"
#include "services/PrefsService.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

namespace {
// OrvaneServer takes the name first, then host and port; this helper puts host and port first and
// gives the name a default, which suits the "+host:port[:name]" operations.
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
    // Returned by value; QSettings writes its changes out when it is destroyed, so callers keep it
    // inside braces that close before PrefsService::reopen.
    return QSettings(prefs.filePath(), QSettings::IniFormat);
}
} // namespace

// Each slot is one test case; a slot with a matching _data function runs once per row.
class TestPrefsService : public QObject {
    Q_OBJECT
private slots:
    void lastServerRoundTripsThroughTheFile();
    void lastServerThatDoesNotDecodeLoadsAsNothing_data();
    void lastServerThatDoesNotDecodeLoadsAsNothing();
    void knownServerList_data();
    void knownServerList();
    void administratorSeededValuesAreRead();
    void sessionIds_data();
    void sessionIds();
    void sessionIdInTheFileMovesIntoTheSecretStore_data();
    void sessionIdInTheFileMovesIntoTheSecretStore();
    void secretStoreThatDoesNotAnswerKeepsNothing();
    void withoutAnySecretStoreTheFileIsUsed();
    void autoplayIsConsumedOnce();
    void appLockAndDownloads();
};

void TestPrefsService::lastServerRoundTripsThroughTheFile()
{
    TempPrefs prefs;
    // A new temporary file holds no last server.
    QVERIFY(!PrefsService::loadLastServer());
    PrefsService::saveLastServer(server(QStringLiteral("10.0.0.2"), 1337, QStringLiteral("Lab")));
    QVERIFY(PrefsService::flush());

    // The file holds the JSON text and the known list, readable by a fresh store.
    QCOMPARE(fileView(prefs).value(QStringLiteral("last_server")).toString(),
             OrvaneServer(QStringLiteral("Lab"), QStringLiteral("10.0.0.2"), 1337).toJsonText());
    // The load below is checked against what the file holds after reopen, not against what
    // saveLastServer was given.
    PrefsService::reopen();
    const auto last = PrefsService::loadLastServer();
    QVERIFY(last);
    QCOMPARE(last->name(), QStringLiteral("Lab"));
    // Saving the last server also added it to the known list.
    QCOMPARE(ids(PrefsService::loadKnownServers()), QStringList{QStringLiteral("10.0.0.2:1337")});

    PrefsService::clearLastServer();
    QVERIFY(!PrefsService::loadLastServer());
    // Clearing the last appliance keeps it known.
    QCOMPARE(PrefsService::loadKnownServers().size(), 1);
}

void TestPrefsService::lastServerThatDoesNotDecodeLoadsAsNothing_data()
{
    // Each row is a string that is not a server object: plain text, an object without a host, and
    // an array; each must load as an empty optional.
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
        // The braces close here so this write reaches the file before reopen.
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

    // Entries are stored as the JSON text of a server; b and b80 share a host but differ in port,
    // so their ids differ.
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
    // Loading skips "garbage" and the object with no host but leaves the file as it was, so three
    // raw entries remain.
    QTest::newRow("undecodable entries: skipped on load")
        << QStringList{"garbage", a, R"({"port":1})"} << QStringList{} << QStringList{"10.0.0.1:1337"} << 3;
    // An add writes the list back from the entries that decode, so "garbage" is gone: two raw
    // entries.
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
    // Rows with no stored list start with no known_servers key at all.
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
    // Counts the strings in the file, undecodable ones included, which loadKnownServers does not
    // return.
    QCOMPARE(fileView(prefs).value(QStringLiteral("known_servers")).toStringList().size(), rawEntries);
}

void TestPrefsService::administratorSeededValuesAreRead()
{
    TempPrefs prefs;
    QFile file(prefs.filePath());
    // Opening a QFile for writing does not create missing directories, so the file's directory is
    // made first.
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

    // The hand-written values have gaps the loader fills in, as the checks below show.
    const auto last = PrefsService::loadLastServer();
    QVERIFY(last);
    QCOMPARE(last->id(), QStringLiteral("edge.lan:1337"));
    // The seeded last_server has no name, so the loaded server gets the name "Orvane Edge".
    QCOMPARE(last->name(), QStringLiteral("Orvane Edge"));
    // "old.lan" has no port, so it loads with port 80 and the id "old.lan:80".
    QCOMPARE(ids(PrefsService::loadKnownServers()), (QStringList{"edge.lan:1337", "old.lan:80"}));
    QVERIFY(PrefsService::loadAppLock());
}

namespace {
// A secret store that answers every call the same way: refused, or not on this system.
class AnsweringStore : public platform::SecretStore {
public:
    // Fixes the status every call answers with.
    explicit AnsweringStore(platform::SecretStatus status) : m_status(status) {}
    // Reports the fixed status and never a value.
    QCoro::Task<platform::SecretRead> read(QString) override { co_return platform::SecretRead{m_status, {}}; }
    QCoro::Task<platform::SecretStatus> write(QString, QString) override { co_return m_status; }
    QCoro::Task<platform::SecretStatus> remove(QString) override { co_return m_status; }

private:
    platform::SecretStatus m_status;
};

// Builds a KeychainSecretStore under the app's name; used both as the registered factory and to
// read the system store directly, without PrefsService.
std::unique_ptr<platform::SecretStore> keychain()
{
    return std::make_unique<platform::KeychainSecretStore>(QStringLiteral("Orvane Zavudo"));
}

// Each kind is registered under its own string as name; "none" and any other unknown kind match no
// branch, so no store is registered.
void registerStore(const QString &kind)
{
    platform::resetRegistrations();
    if (kind == "keychain") {
        platform::registerSecretStore(kind, keychain);
    } else if (kind == "keychain, no store on the system") {
        // The third argument is a coroutine that always answers false; the row that uses it
        // expects the session id to go to the preferences file.
        platform::registerSecretStore(kind, [] {
            return std::make_unique<platform::KeychainSecretStore>(
                QStringLiteral("Orvane Zavudo"), platform::KeychainSecretStore::kDefaultLimit,
                []() -> QCoro::Task<bool> { co_return false; });
        });
    } else if (kind == "refusing") {
        // Failed stands for a store that refuses; the row using it expects nothing to be kept.
        platform::registerSecretStore(kind, [] { return std::make_unique<AnsweringStore>(platform::SecretStatus::Failed); });
    } else if (kind == "missing") {
        // NoStore makes every call report that the system has no store; the row using it expects
        // the file to be used.
        platform::registerSecretStore(kind, [] { return std::make_unique<AnsweringStore>(platform::SecretStatus::NoStore); });
    }
}
} // namespace

void TestPrefsService::sessionIds_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("keptInFile");
    QTest::newRow("system secret store") << "keychain" << true << false;
    QTest::newRow("no store registered: preferences file") << "none" << true << true;
    QTest::newRow("store says there is none: preferences file") << "missing" << true << true;
    QTest::newRow("no secret service on the bus: preferences file") << "keychain, no store on the system" << true
                                                                     << true;
    // The user said no, or the store failed: the id is not written in the clear, it is not kept.
    QTest::newRow("store refuses: nothing kept") << "refusing" << false << false;
}

void TestPrefsService::sessionIds()
{
    QFETCH(QString, store);
    QFETCH(bool, remembered);
    QFETCH(bool, keptInFile);
    TempPrefs prefs;
    registerStore(store);

    // The data tag goes into the host, so each row uses its own key in the system store, which
    // outlives the temporary file.
    const QString host = QStringLiteral("10.0.0.2-") + QString::fromLatin1(QTest::currentDataTag());
    const QString key = PrefsService::sessionKey(host);
    QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(host)));
    QCoro::waitFor(PrefsService::saveSessionId(host, QStringLiteral("s-1")));
    // An empty id leaves the stored one in place.
    QCoro::waitFor(PrefsService::saveSessionId(host, QString()));
    // Only the refusing store loses the id; every other kind gets "s-1" back.
    QCOMPARE(QCoro::waitFor(PrefsService::loadSessionId(host)).value_or(QString()),
             remembered ? QStringLiteral("s-1") : QString());

    QVERIFY(PrefsService::flush());
    // keptInFile is true only where the id falls back to the file.
    QCOMPARE(fileView(prefs).contains(key), keptInFile);
    QFile file(prefs.filePath());
    // The file is checked only when it opens.
    if (file.open(QIODevice::ReadOnly))
        QCOMPARE(file.readAll().contains("s-1"), keptInFile);
    if (store == "keychain") {
        // Really in the system's store, readable by another client of it.
        const platform::SecretRead read = QCoro::waitFor(keychain()->read(key));
        QCOMPARE(read.status, platform::SecretStatus::Done);
        QCOMPARE(read.value.value_or(QString()), QStringLiteral("s-1"));
    }

    QCoro::waitFor(PrefsService::clearSessionId(host));
    QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(host)));
    // Leaves no store registered for later tests.
    platform::resetRegistrations();
}

void TestPrefsService::secretStoreThatDoesNotAnswerKeepsNothing()
{
    // Run a second time by ctest on a session bus where a Secret Service can be started but never
    // comes up: the store exists and does not answer.
    if (qEnvironmentVariable("ORVANE_SECRET_SERVICE_HANGS") != QLatin1String("1"))
        QSKIP("needs a session bus whose Secret Service does not answer");
    TempPrefs prefs;
    ManualClock clock;
    // With the manual clock installed, the store's time limit passes only when the test advances
    // the clock; the scope guard removes it even when a check fails and returns early.
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    platform::resetRegistrations();
    registerStore(QStringLiteral("keychain"));
    const QString host = QStringLiteral("10.0.0.4");
    constexpr std::chrono::milliseconds kLimit = platform::KeychainSecretStore::kDefaultLimit;

    const QString key = PrefsService::sessionKey(host);
    std::optional<platform::SecretRead> read;
    // The coroutine stores the read's result in read, so the test can see whether it has finished
    // without blocking on it.
    auto reader = [&]() -> QCoro::Task<> { read = co_await platform::secretStore()->read(key); };
    QCoro::Task<> reading = reader();
    // The store was found on the bus and asked: its limit runs on the clock.
    QTRY_COMPARE(clock.nextDue(), std::optional(kLimit));
    // One millisecond short of the limit the read must still be open; processEvents runs anything
    // that is already due.
    clock.advance(kLimit - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    QVERIFY(!read);
    // The last millisecond ends the wait, and the read comes back as Failed.
    clock.advance(std::chrono::milliseconds(1));
    QTRY_VERIFY(read);
    QCOMPARE(read->status, platform::SecretStatus::Failed);

    // Once it gave up it is not asked again: these do not wait for the clock.
    QCoro::waitFor(PrefsService::saveSessionId(host, QStringLiteral("s-4")));
    QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(host)));
    QVERIFY(PrefsService::flush());
    QVERIFY(!fileView(prefs).contains(key));
    platform::resetRegistrations();
}

void TestPrefsService::withoutAnySecretStoreTheFileIsUsed()
{
    // Run a third time by ctest without a session bus: this system has no secret store at all.
    if (qEnvironmentVariable("ORVANE_NO_SESSION_BUS") != QLatin1String("1"))
        QSKIP("needs a process without a session bus");
    TempPrefs prefs;
    registerStore(QStringLiteral("keychain"));
    const QString host = QStringLiteral("10.0.0.5");

    // With no session bus the keychain store reports NoStore.
    QCOMPARE(QCoro::waitFor(platform::secretStore()->read(PrefsService::sessionKey(host))).status,
             platform::SecretStatus::NoStore);
    // The id falls back to the preferences file, and can be loaded and cleared there.
    QCoro::waitFor(PrefsService::saveSessionId(host, QStringLiteral("s-5")));
    QCOMPARE(QCoro::waitFor(PrefsService::loadSessionId(host)).value_or(QString()), QStringLiteral("s-5"));
    QVERIFY(PrefsService::flush());
    QVERIFY(fileView(prefs).contains(PrefsService::sessionKey(host)));
    QCoro::waitFor(PrefsService::clearSessionId(host));
    QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(host)));
    platform::resetRegistrations();
}

void TestPrefsService::sessionIdInTheFileMovesIntoTheSecretStore_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("moved");
    // moved means the id leaves the file and is found in the system store after one load and
    // flush.
    QTest::newRow("store now there: moves") << "keychain" << true;
    QTest::newRow("still no store: stays readable") << "missing" << false;
    QTest::newRow("store refuses: stays readable") << "refusing" << false;
}

void TestPrefsService::sessionIdInTheFileMovesIntoTheSecretStore()
{
    QFETCH(QString, store);
    QFETCH(bool, moved);
    TempPrefs prefs;
    // As in sessionIds, the data tag keeps each row's key apart in the system store.
    const QString host = QStringLiteral("10.0.0.3-") + QString::fromLatin1(QTest::currentDataTag());
    const QString key = PrefsService::sessionKey(host);
    {
        // Saved on a system without a secret store.
        QSettings file = fileView(prefs);
        // The id sits in the file in the clear, as saved where there is no store.
        file.setValue(key, QStringLiteral("s-plain"));
    }
    PrefsService::reopen();
    // The store is registered after reopen, so the service finds the id in the file first.
    registerStore(store);

    // The first load returns the id whatever the store answers.
    QCOMPARE(QCoro::waitFor(PrefsService::loadSessionId(host)).value_or(QString()), QStringLiteral("s-plain"));
    QVERIFY(PrefsService::flush());
    QCOMPARE(fileView(prefs).contains(key), !moved);
    if (moved)
        QCOMPARE(QCoro::waitFor(keychain()->read(key)).value.value_or(QString()), QStringLiteral("s-plain"));
    // Read again: the same id, from wherever it now lives.
    QCOMPARE(QCoro::waitFor(PrefsService::loadSessionId(host)).value_or(QString()), QStringLiteral("s-plain"));

    // Clearing removes the id from the file and from the system store, wherever it was.
    QCoro::waitFor(PrefsService::clearSessionId(host));
    QVERIFY(!fileView(prefs).contains(key));
    QVERIFY(!QCoro::waitFor(keychain()->read(key)).value);
    platform::resetRegistrations();
}

void TestPrefsService::autoplayIsConsumedOnce()
{
    TempPrefs prefs;
    // With no key in the file the answer is false.
    QVERIFY(!PrefsService::consumeAutoplayMusic());
    {
        QSettings file = fileView(prefs);
        file.setValue(QStringLiteral("ov_autoplay_music"), true);
    }
    PrefsService::reopen();
    // A stored true is answered once; the key is then removed, so the second call answers false.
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
    // A stored false answers false and the key stays in the file.
    QVERIFY(!PrefsService::consumeAutoplayMusic());
    QVERIFY(PrefsService::flush());
    QVERIFY(fileView(prefs).contains(QStringLiteral("ov_autoplay_music")));
}

void TestPrefsService::appLockAndDownloads()
{
    TempPrefs prefs;
    QVERIFY(!PrefsService::loadAppLock());
    // loadAppLock sees the saved value at once, before any flush.
    PrefsService::saveAppLock(true);
    QVERIFY(PrefsService::loadAppLock());
    QVERIFY(!PrefsService::loadDownloadsJson());
    PrefsService::saveDownloadsJson(QStringLiteral(R"({"tracks":[]})"));
    QVERIFY(PrefsService::flush());
    PrefsService::reopen();
    QVERIFY(PrefsService::loadAppLock());
    // The downloads JSON comes back as the same text after a flush and reopen.
    QCOMPARE(PrefsService::loadDownloadsJson().value_or(QString()), QStringLiteral(R"({"tracks":[]})"));
}

QTEST_GUILESS_MAIN(TestPrefsService)
#include "test_prefs_service.moc"

/*
 * Tests DiscoveryService's rules without a network. Each test's init registers a scripted browser
 * factory, so DiscoveryService::start builds a ScriptedBrowser, which the test reaches through its
 * static current pointer. Tests then emit found, resolved or lost signals carrying ServiceInfo
 * values parsed from pipe-separated text. The visible list, formatted as name@id, and the number
 * of changed signals are compared per row. Other cases cover stop and restart, failing or missing
 * browsers, the time-limited scanning indication, and dispose.
 */
#include "Platform.h"
#include "services/DiscoveryService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

namespace {
// Stands in for the mDNS browser so the rules can be driven event by event; the real browser is
// tested against a real mDNS peer in tests/mdns and with the selection screen.
class ScriptedBrowser : public platform::ServiceBrowser {
public:
    // Points at the most recently built browser. A destructor clears it only if it still points at
    // its own instance, so destroying an older browser never hides a newer one.
    static inline ScriptedBrowser *current = nullptr;
    // Static, so it carries over between tests; init resets it to false.
    static inline bool failStart = false;
    // Holds the name of each service passed to resolve, in call order.
    QStringList resolveRequests;
    bool stopped = false;

    ScriptedBrowser() { current = this; }
    ~ScriptedBrowser() override
    {
        if (current == this)
            current = nullptr;
    }
    bool start(const QString &type, QString *error) override
    {
        // Fails for any service type except the expected one, or whenever failStart is set, and
        // reports an error text.
        if (type != QLatin1String("_orvane-edge._tcp") || failStart) {
            *error = QStringLiteral("socket in use");
            return false;
        }
        return true;
    }
    void resolve(const platform::ServiceInfo &service) override { resolveRequests << service.name; }
    void stop() override { stopped = true; }
};

// "name|address,address|hostname|port|key=value;key=value"
platform::ServiceInfo service(const QString &text)
{
    // value(i) returns an empty string for missing fields, so short texts such as "Lab||||" parse,
    // with empty fields giving empty members.
    const QStringList f = text.split(u'|');
    platform::ServiceInfo s;
    s.name = f.value(0);
    // SkipEmptyParts makes an empty address field produce no addresses, not one null address.
    for (const QString &a : f.value(1).split(u',', Qt::SkipEmptyParts))
        s.addresses << QHostAddress(a);
    s.hostName = f.value(2);
    // An empty or non-numeric port field parses as 0.
    s.port = f.value(3).toInt();
    for (const QString &kv : f.value(4).split(u';', Qt::SkipEmptyParts)) {
        const int eq = kv.indexOf(u'=');
        // Without '=', indexOf gives −1 and left(−1) returns the whole text, so "key" is stored
        // with an empty value.
        s.attributes.insert(kv.left(eq), eq < 0 ? QString() : kv.mid(eq + 1));
    }
    return s;
}

// One entry per server in list order, formatted as name@id. In the rows the id reads host:port, so
// a resolve on port 80 shows :1337.
QStringList shown(const DiscoveryService &discovery)
{
    QStringList list;
    for (const auto &s : discovery.servers())
        list << s.name() + u'@' + s.id();
    return list;
}
} // namespace

class TestDiscoveryService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rules_data();
    void rules();
    void foundAsksForResolution();
    void rescanEmptiesAndStopKeeps();
    void failedStartEndsScanning();
    void scanningIndicationEndsWhileFindingGoesOn();
    void disposeDropsListeners();
};

void TestDiscoveryService::init()
{
    // Registrations are cleared and rebuilt before every test, because failedStartEndsScanning
    // clears them and earlier tests may have added others.
    platform::resetRegistrations();
    platform::registerServiceBrowser(QStringLiteral("scripted"), [] { return std::make_unique<ScriptedBrowser>(); });
    ScriptedBrowser::failStart = false;
}

void TestDiscoveryService::rules_data()
{
    // Each row lists events in order, the list expected afterwards, and the expected count of
    // changed signals. Ignored events add nothing to the count, so the "lost without address or
    // host" row expects 1, from its first resolve only.
    QTest::addColumn<QStringList>("events"); // "R ..." resolved, "L ..." lost
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("notifications");

    QTest::newRow("accepted app") << QStringList{"R Lab|10.0.0.1||1337|app=dezadazodu"}
                                  << QStringList{"Lab@10.0.0.1:1337"} << 1;
    QTest::newRow("no app attribute is accepted") << QStringList{"R Lab|10.0.0.1||1337|"}
                                                  << QStringList{"Lab@10.0.0.1:1337"} << 1;
    QTest::newRow("other app is ignored") << QStringList{"R Lab|10.0.0.1||1337|app=other"} << QStringList{} << 0;
    QTest::newRow("letter case counts") << QStringList{"R Lab|10.0.0.1||1337|app=Dezadazodu"} << QStringList{} << 0;
    QTest::newRow("port 80 is addressed on 1337") << QStringList{"R Lab|10.0.0.1||80|"}
                                                  << QStringList{"Lab@10.0.0.1:1337"} << 1;
    QTest::newRow("port 8080 is kept") << QStringList{"R Lab|10.0.0.1||8080|"} << QStringList{"Lab@10.0.0.1:8080"}
                                       << 1;
    QTest::newRow("first of two addresses") << QStringList{"R Lab|10.0.0.2,10.0.0.3||1337|"}
                                            << QStringList{"Lab@10.0.0.2:1337"} << 1;
    QTest::newRow("host name without addresses") << QStringList{"R Lab||edge.local|1337|"}
                                                 << QStringList{"Lab@edge.local:1337"} << 1;
    QTest::newRow("no host at all is ignored") << QStringList{"R Lab|||1337|"} << QStringList{} << 0;
    QTest::newRow("empty name shows the host") << QStringList{"R |10.0.0.1||1337|"}
                                               << QStringList{"10.0.0.1@10.0.0.1:1337"} << 1;
    // A2 resolves at A's address and port and takes over A's card in first place. The three
    // resolves give three notifications.
    QTest::newRow("resolved again keeps its first position")
        << QStringList{"R A|10.0.0.1||1337|", "R B|10.0.0.2||1337|", "R A2|10.0.0.1||1337|"}
        << QStringList{"A2@10.0.0.1:1337", "B@10.0.0.2:1337"} << 3;
    // The lost event also says port 80, and still matches the card shown at 1337.
    QTest::newRow("lost removes, port 80 rule applies")
        << QStringList{"R A|10.0.0.1||80|", "R B|10.0.0.2||1337|", "L A|10.0.0.1||80|"}
        << QStringList{"B@10.0.0.2:1337"} << 3;
    QTest::newRow("lost without address or host changes nothing, tells nobody")
        << QStringList{"R A|10.0.0.1||1337|", "L A|||1337|"} << QStringList{"A@10.0.0.1:1337"} << 1;
    // One card per appliance, whatever address it moves to; its place in the list stays.
    QTest::newRow("IPv4 after IPv6 replaces the card")
        << QStringList{"R A|fe80::1||1337|", "R B|10.0.0.2||1337|", "R A|10.0.0.1||1337|"}
        << QStringList{"A@10.0.0.1:1337", "B@10.0.0.2:1337"} << 3;
    QTest::newRow("address after the host name replaces the card")
        << QStringList{"R A||edge.local|1337|", "R A|10.0.0.1|edge.local|1337|"} << QStringList{"A@10.0.0.1:1337"}
        << 2;
    QTest::newRow("new lease replaces the card, lost then removes it")
        << QStringList{"R A|10.0.0.1||1337|", "R A|10.0.0.7||1337|", "L A|10.0.0.7||1337|"} << QStringList{} << 3;
    QTest::newRow("instance names ignore letter case")
        << QStringList{"R Lab|10.0.0.1||1337|", "R LAB|10.0.0.8||1337|"} << QStringList{"LAB@10.0.0.8:1337"} << 2;
    QTest::newRow("moving onto another appliance's address leaves one card")
        << QStringList{"R A|10.0.0.1||1337|", "R B|10.0.0.2||1337|", "R A|10.0.0.2||1337|"}
        << QStringList{"A@10.0.0.2:1337"} << 3;
    QTest::newRow("a card two instances share stays until both are gone")
        << QStringList{"R A|10.0.0.1||1337|", "R A2|10.0.0.1||1337|", "L A|10.0.0.1||1337|"}
        << QStringList{"A2@10.0.0.1:1337"} << 3;
    QTest::newRow("an instance that turns into another app takes its card")
        << QStringList{"R A|10.0.0.1||1337|", "R A|10.0.0.1||1337|app=other"} << QStringList{} << 2;
}

void TestDiscoveryService::rules()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    QFETCH(int, notifications);

    DiscoveryService discovery;
    // waitFor runs start() to completion before the test reaches for the browser it created.
    QCoro::waitFor(discovery.start());
    ScriptedBrowser *browser = ScriptedBrowser::current;
    QVERIFY(browser);
    QSignalSpy changes(&discovery, &DiscoveryService::changed);
    for (const QString &event : events) {
        // mid(2) drops the event letter and the following space.
        const auto info = service(event.mid(2));
        if (event.startsWith(u'R'))
            emit browser->resolved(info);
        else
            emit browser->lost(info);
    }
    QCOMPARE(shown(discovery), expected);
    QCOMPARE(changes.size(), notifications);
    // Every accepted card is addressed over http.
    if (!expected.isEmpty())
        QCOMPARE(discovery.servers().first().scheme(), QStringLiteral("http"));
}

void TestDiscoveryService::foundAsksForResolution()
{
    DiscoveryService discovery;
    QCoro::waitFor(discovery.start());
    // A found service with only a name leads to a resolve request, but no card until a resolved
    // event arrives.
    emit ScriptedBrowser::current->found(service(QStringLiteral("Lab||||")));
    QCOMPARE(ScriptedBrowser::current->resolveRequests, QStringList{QStringLiteral("Lab")});
    QVERIFY(discovery.servers().isEmpty());
}

void TestDiscoveryService::rescanEmptiesAndStopKeeps()
{
    DiscoveryService discovery;
    QCoro::waitFor(discovery.start());
    QVERIFY(discovery.scanning());
    emit ScriptedBrowser::current->resolved(service(QStringLiteral("A|10.0.0.1||1337|")));

    // Stopping ends scanning but keeps the cards found; starting again empties the list first.
    QCoro::waitFor(discovery.stop());
    QVERIFY(!discovery.scanning());
    QCOMPARE(discovery.servers().size(), 1);

    QCoro::waitFor(discovery.start());
    QVERIFY(discovery.servers().isEmpty());
    QVERIFY(discovery.scanning());
}

void TestDiscoveryService::failedStartEndsScanning()
{
    ScriptedBrowser::failStart = true;
    DiscoveryService discovery;
    QSignalSpy changes(&discovery, &DiscoveryService::changed);
    QCoro::waitFor(discovery.start());
    QVERIFY(!discovery.scanning());
    // At least two changed signals: one when scanning turns on, one when the failed start turns it
    // off.
    QVERIFY(changes.size() >= 2); // scanning on, then off

    // Nothing registered at all fails the same way.
    platform::resetRegistrations();
    QCoro::waitFor(discovery.start());
    QVERIFY(!discovery.scanning());
}

void TestDiscoveryService::scanningIndicationEndsWhileFindingGoesOn()
{
    // The rule with a short indication, so the test does not wait eight real seconds.
    constexpr int kIndicationMs = 400;
    // The second constructor argument sets the length of the scanning indication in milliseconds.
    DiscoveryService discovery(nullptr, kIndicationMs);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(discovery.start());
    // Appliances keep coming; the indication still ends.
    emit ScriptedBrowser::current->resolved(service(QStringLiteral("A|10.0.0.1||1337|")));
    QVERIFY(discovery.scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!discovery.scanning(), 5000);
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY(clock.elapsed() >= kIndicationMs * 95 / 100);
    // Ending the indication does not stop the browser, so B is still added after it.
    QVERIFY(!ScriptedBrowser::current->stopped);
    emit ScriptedBrowser::current->resolved(service(QStringLiteral("B|10.0.0.2||1337|")));
    QCOMPARE(discovery.servers().size(), 2);
}

void TestDiscoveryService::disposeDropsListeners()
{
    DiscoveryService discovery;
    int calls = 0;
    connect(&discovery, &DiscoveryService::changed, this, [&] { ++calls; });
    QCoro::waitFor(discovery.start());
    ScriptedBrowser *browser = ScriptedBrowser::current;
    const int before = calls;
    discovery.dispose();
    QVERIFY(browser);
    // The browser's destructor cleared current, which shows dispose destroyed it; the unchanged
    // call count shows dispose sent no changed signal.
    QCOMPARE(ScriptedBrowser::current, nullptr); // the browser is stopped and gone
    QCOMPARE(calls, before);
}

QTEST_GUILESS_MAIN(TestDiscoveryService)
#include "test_discovery_service.moc"

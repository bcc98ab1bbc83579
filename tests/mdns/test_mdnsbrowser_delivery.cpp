// MdnsServiceBrowser fed through its socket set's datagramReceived() as the sockets feed it, with
// sender addresses no real socket here could produce: answers from off the link are ignored, a
// burst of datagrams is taken in with one comparison of cache and instances, floods of other
// records leave the appliance listed and resolvable, and the browser's times (TTLs, the goodbye's
// grace, the address wait) fall due on a manual clock exactly when they should.
#include "MdnsServiceBrowser.h"
#include "MdnsSocketSet.h"
#include "mdns_flood.h"

#include "services/ManualClock.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

using namespace mdnsflood;

Q_DECLARE_METATYPE(mdnsflood::Flood)

namespace {

constexpr int kWaitMs = 10000;
const QString kType = QStringLiteral("_orvane-edge._tcp");
const QHostAddress kLoopback(QHostAddress::LocalHost);

QByteArray encode(const Message &message)
{
    const auto bytes = encodeMessage(message);
    return bytes ? QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())) : QByteArray();
}

Message announcement(const std::string &instance, std::uint32_t ttl = 4500)
{
    const DnsName fqdn = kService.prepended(instance);
    return makeResponse({makePtr(kService, fqdn, ttl)});
}

QStringList namesIn(const QSignalSpy &spy)
{
    QStringList names;
    for (const auto &args : spy)
        names << args.at(0).value<platform::ServiceInfo>().name;
    return names;
}

// A browser on real sockets, with datagrams handed to it the way its sockets hand them over.
class Browser {
public:
    Browser()
        : found(&browser, &platform::ServiceBrowser::found),
          resolved(&browser, &platform::ServiceBrowser::resolved), lost(&browser, &platform::ServiceBrowser::lost)
    {
    }

    bool start()
    {
        QString error;
        if (!browser.start(kType, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        sockets = browser.findChild<MdnsSocketSet *>();
        return sockets != nullptr;
    }

    void deliver(const Message &message, const QHostAddress &sender = kLoopback, quint16 port = MdnsSocketSet::kPort)
    {
        emit sockets->datagramReceived(encode(message), sender, port, loopbackIndex);
    }

    MdnsServiceBrowser browser;
    MdnsSocketSet *sockets = nullptr;
    const int loopbackIndex = QNetworkInterface::interfaceIndexFromName(QStringLiteral("lo"));
    QSignalSpy found;
    QSignalSpy resolved;
    QSignalSpy lost;
};

} // namespace

class TestMdnsBrowserDelivery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<platform::ServiceInfo>(); }
    void takesAnswersOnlyFromTheLink_data();
    void takesAnswersOnlyFromTheLink();
    void reconcilesOncePerTurn();
    void floodLeavesApplianceListedAndResolved_data();
    void floodLeavesApplianceListedAndResolved();
    void lostWhenTheRecordRunsOut_data();
    void lostWhenTheRecordRunsOut();
    void resolvedWithTheHostNameWhenNoAddressComes();
};

void TestMdnsBrowserDelivery::takesAnswersOnlyFromTheLink_data()
{
    QTest::addColumn<QHostAddress>("sender");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("taken");

    QTest::newRow("IPv4 loopback") << kLoopback << 5353 << true;
    QTest::newRow("IPv6 loopback") << QHostAddress(QHostAddress::LocalHostIPv6) << 5353 << true;
    QTest::newRow("IPv4 off link") << QHostAddress(QStringLiteral("198.51.100.7")) << 5353 << false;
    QTest::newRow("IPv6 off link") << QHostAddress(QStringLiteral("2001:db8::7")) << 5353 << false;
    QTest::newRow("IPv4-mapped off link") << QHostAddress(QStringLiteral("::ffff:198.51.100.7")) << 5353 << false;
    QTest::newRow("loopback, not from port 5353") << kLoopback << 5354 << false;
}

void TestMdnsBrowserDelivery::takesAnswersOnlyFromTheLink()
{
    QFETCH(QHostAddress, sender);
    QFETCH(int, port);
    QFETCH(bool, taken);
    Browser b;
    QVERIFY(b.start());
    b.deliver(announcement("Sender Check"), sender, quint16(port));
    // A later answer from the host itself marks the point by which the first would have shown.
    b.deliver(announcement("Marker"));
    QTRY_VERIFY_WITH_TIMEOUT(namesIn(b.found).contains(QStringLiteral("Marker")), kWaitMs);
    QCOMPARE(namesIn(b.found).contains(QStringLiteral("Sender Check")), taken);
}

void TestMdnsBrowserDelivery::reconcilesOncePerTurn()
{
    constexpr int kBurst = 200;
    Browser b;
    QVERIFY(b.start());
    QCoreApplication::processEvents();
    const quint64 before = b.browser.reconcileCount();
    for (int i = 0; i < kBurst; ++i)
        b.deliver(announcement("Burst " + std::to_string(i)));
    // Nothing happens inside the delivering call...
    QCOMPARE(b.found.size(), 0);
    QCOMPARE(b.browser.reconcileCount(), before);
    // ...and everything in one go on the next turn of the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(b.found.size(), kBurst);
    QCOMPARE(b.browser.reconcileCount(), before + 1);

    // A later burst gets a turn of its own.
    b.deliver(announcement("Late 1"));
    b.deliver(announcement("Late 2"));
    QCoreApplication::processEvents();
    QCOMPARE(b.found.size(), kBurst + 2);
    QCOMPARE(b.browser.reconcileCount(), before + 2);
}

void TestMdnsBrowserDelivery::floodLeavesApplianceListedAndResolved_data()
{
    QTest::addColumn<Flood>("kind");
    QTest::addColumn<bool>("resolvingDuringFlood");
    // Nobody has asked to resolve the appliance yet: only keeping other records out saves it.
    QTest::newRow("printers and speakers") << Flood::OtherServices << false;
    QTest::newRow("random names") << Flood::RandomNames << false;
    QTest::newRow("addresses of other hosts") << Flood::OtherHosts << false;
    // These get in and push the cache to its bound; the appliance, being resolved, is what stays.
    QTest::newRow("made-up instances of our type") << Flood::OwnType << true;
}

void TestMdnsBrowserDelivery::floodLeavesApplianceListedAndResolved()
{
    QFETCH(Flood, kind);
    QFETCH(bool, resolvingDuringFlood);
    constexpr int kFloodRecords = 6000;
    const QString appliance = QStringLiteral("Zeta Box");
    const platform::ServiceInfo request{appliance, kType, {}, 0, {}, {}};
    Browser b;
    QVERIFY(b.start());
    b.deliver(applianceResponse());
    QTRY_VERIFY_WITH_TIMEOUT(namesIn(b.found).contains(appliance), kWaitMs);
    if (resolvingDuringFlood) {
        b.browser.resolve(request);
        QTRY_COMPARE_WITH_TIMEOUT(b.resolved.size(), 1, kWaitMs);
    }

    for (const auto &packet : flood(kind, kFloodRecords))
        b.deliver(packet);
    QCoreApplication::processEvents();
    QVERIFY(!namesIn(b.lost).contains(appliance));

    // Resolving (again) is answered from what is still cached: nothing else here would answer.
    const qsizetype resolvedBefore = b.resolved.size();
    b.browser.resolve(request);
    QTRY_COMPARE_WITH_TIMEOUT(b.resolved.size(), resolvedBefore + 1, kWaitMs);
    const auto info = b.resolved.last().at(0).value<platform::ServiceInfo>();
    QCOMPARE(info.name, appliance);
    QCOMPARE(info.hostName, QStringLiteral("zeta-box.local"));
    QCOMPARE(info.port, 8123);
    QCOMPARE(info.addresses.size(), 2);
    QCOMPARE(info.addresses.first(), kLoopback);
    QCOMPARE(info.attributes.value(QStringLiteral("ver")), QStringLiteral("1"));
    QVERIFY(!namesIn(b.lost).contains(appliance));
}

void TestMdnsBrowserDelivery::lostWhenTheRecordRunsOut_data()
{
    QTest::addColumn<int>("ttl"); // of the announcement, in seconds
    QTest::addColumn<int>("againAtMs"); // the same announcement once more; -1: never
    QTest::addColumn<int>("goodbyeAtMs"); // TTL 0; -1: never
    QTest::addColumn<int>("lostAtMs");
    QTest::newRow("at the end of its TTL") << 3 << -1 << -1 << 3000;
    QTest::newRow("renewed by a repeated announcement") << 3 << 2000 << -1 << 5000;
    // RFC 6762 §10.1: a goodbye takes effect after one second.
    QTest::newRow("a second after the goodbye") << 4500 << -1 << 500 << 1500;
}

void TestMdnsBrowserDelivery::lostWhenTheRecordRunsOut()
{
    QFETCH(int, ttl);
    QFETCH(int, againAtMs);
    QFETCH(int, goodbyeAtMs);
    QFETCH(int, lostAtMs);
    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    Browser b;
    QVERIFY(b.start());
    b.deliver(announcement("Zeta Box", std::uint32_t(ttl)));
    QCoreApplication::processEvents();
    QCOMPARE(namesIn(b.found), QStringList{QStringLiteral("Zeta Box")});
    if (againAtMs >= 0) {
        clock.advance(std::chrono::milliseconds(againAtMs));
        b.deliver(announcement("Zeta Box", std::uint32_t(ttl)));
        QCoreApplication::processEvents();
    }
    if (goodbyeAtMs >= 0) {
        clock.advance(std::chrono::milliseconds(goodbyeAtMs));
        b.deliver(announcement("Zeta Box", 0));
        QCoreApplication::processEvents();
    }

    clock.advance(std::chrono::milliseconds(lostAtMs - 1) - clock.monotonic());
    QCoreApplication::processEvents();
    QVERIFY(b.lost.isEmpty());
    clock.advance(1ms);
    QCoreApplication::processEvents();
    QCOMPARE(namesIn(b.lost), QStringList{QStringLiteral("Zeta Box")});
    QCOMPARE(b.found.size(), 1);
}

void TestMdnsBrowserDelivery::resolvedWithTheHostNameWhenNoAddressComes()
{
    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    Browser b;
    QVERIFY(b.start());
    // Service, host and TXT, but no address record: none ever comes.
    b.deliver(makeResponse({makePtr(kService, kInstance, 4500)},
                           {srv(kInstance, kHost), makeTxt(kInstance, {"app=dezadazodu"}, 4500, true)}));
    QCoreApplication::processEvents();
    QCOMPARE(namesIn(b.found), QStringList{QStringLiteral("Zeta Box")});
    clock.advance(1000ms);
    b.browser.resolve(b.found.first().at(0).value<platform::ServiceInfo>());
    QCoreApplication::processEvents();

    // The wait counts from the request.
    clock.advance(std::chrono::milliseconds(MdnsServiceBrowser::kAddressWaitMs - 1));
    QCoreApplication::processEvents();
    QVERIFY(b.resolved.isEmpty());
    clock.advance(1ms);
    QCoreApplication::processEvents();
    QCOMPARE(b.resolved.size(), 1);
    const auto info = b.resolved.first().at(0).value<platform::ServiceInfo>();
    QCOMPARE(info.hostName, QStringLiteral("zeta-box.local"));
    QCOMPARE(info.port, 8123);
    QVERIFY(info.addresses.isEmpty());
    QCOMPARE(info.attributes.value(QStringLiteral("app")), QStringLiteral("dezadazodu"));

    // An address that comes later is reported as new data.
    b.deliver(makeResponse({makeA(kHost, kAddress, 120, true)}));
    QCoreApplication::processEvents();
    QCOMPARE(b.resolved.size(), 2);
    QCOMPARE(b.resolved.last().at(0).value<platform::ServiceInfo>().addresses.value(0), kLoopback);
}

QTEST_GUILESS_MAIN(TestMdnsBrowserDelivery)
#include "test_mdnsbrowser_delivery.moc"

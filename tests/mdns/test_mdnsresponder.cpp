// The devbox MdnsResponder on real sockets: our own browser finds, resolves and loses it, a
// one-shot (legacy) query gets a plain unicast DNS answer, and bad set-ups fail to start.
#include "DnsBuilder.h"
#include "DnsParser.h"
#include "MdnsResponder.h"
#include "MdnsServiceBrowser.h"
#include "found_by_name.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace dnswire;

namespace {

constexpr int kWaitMs = 10000;

// Port 8125 and the two TXT pairs are what the browser test checks after resolving; other tests
// change single fields of this to make it invalid.
MdnsAnnouncement announcement(const std::string &instance)
{
    MdnsAnnouncement a;
    a.instanceName = instance;
    a.port = 8125;
    a.txt = {{"app", "dezadazodu"}, {"ver", "3"}};
    return a;
}

// Shared by the found, resolved and lost spies with the same 10 s limit; an empty result fails the
// caller's QVERIFY.
std::optional<platform::ServiceInfo> waitFor(QSignalSpy &spy, const QString &name)
{
    return mdnstest::foundByName(spy, name, kWaitMs);
}

} // namespace

class TestMdnsResponder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<platform::ServiceInfo>(); }
    void browserFindsResolvesAndLosesResponder();
    void answersLegacyUnicastQuery_data();
    void answersLegacyUnicastQuery();
    void refusesBadAnnouncement();
    void restartsAfterStop();
};

// The responder runs before the browser starts, then the browser must find it, resolve it to
// orvane-devbox.local with loopback as its only address, and report it lost after
// responder.stop().
void TestMdnsResponder::browserFindsResolvesAndLosesResponder()
{
    MdnsResponder responder(announcement("Devbox Browser Check"));
    std::string error;
    QVERIFY2(responder.start(&error), error.c_str());

    MdnsServiceBrowser browser;
    QSignalSpy found(&browser, &platform::ServiceBrowser::found);
    QSignalSpy resolved(&browser, &platform::ServiceBrowser::resolved);
    QSignalSpy lost(&browser, &platform::ServiceBrowser::lost);
    QString browserError;
    QVERIFY2(browser.start(QStringLiteral("_orvane-edge._tcp"), &browserError), qPrintable(browserError));

    const auto f = waitFor(found, QStringLiteral("Devbox Browser Check"));
    QVERIFY(f);
    browser.resolve(*f);
    const auto r = waitFor(resolved, QStringLiteral("Devbox Browser Check"));
    QVERIFY(r);
    QCOMPARE(r->port, 8125);
    QCOMPARE(r->hostName, QStringLiteral("orvane-devbox.local"));
    QCOMPARE(r->addresses, QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});
    QCOMPARE(r->attributes.value("app"), QStringLiteral("dezadazodu"));
    QCOMPARE(r->attributes.value("ver"), QStringLiteral("3"));

    responder.stop();
    // The lost event still carries the port and address learnt when the instance was resolved.
    const auto l = waitFor(lost, QStringLiteral("Devbox Browser Check"));
    QVERIFY(l);
    QCOMPARE(l->port, 8125);
    QCOMPARE(l->addresses, QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});
}

// Each row asks for one record type of a name the responder owns and expects an answer of that
// same type first.
void TestMdnsResponder::answersLegacyUnicastQuery_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("answerType");
    QTest::newRow("PTR") << "_orvane-edge._tcp.local" << int(RrType::PTR) << int(RrType::PTR);
    QTest::newRow("SRV") << "Devbox Legacy._orvane-edge._tcp.local" << int(RrType::SRV) << int(RrType::SRV);
    QTest::newRow("A") << "orvane-devbox.local" << int(RrType::A) << int(RrType::A);
}

void TestMdnsResponder::answersLegacyUnicastQuery()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, answerType);
    MdnsResponder responder(announcement("Devbox Legacy"));
    std::string error;
    QVERIFY2(responder.start(&error), error.c_str());

    // A plain resolver: ephemeral port, non-zero id, one question, answer expected back to it.
    QUdpSocket client;
    // An ephemeral port rather than 5353 is what marks this as a one-shot query that must be
    // answered by unicast.
    QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Multicast loopback lets the query sent to the group reach the responder on this host.
    client.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    Message query = makeQuery({Question{*DnsName::fromText(name.toStdString()), std::uint16_t(type), kClassIn, false}});
    // A non-zero id that the response has to echo.
    query.id = 0x2A2A;
    const auto bytes = *encodeMessage(query);
    client.writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()),
                         QHostAddress(QStringLiteral("224.0.0.251")), 5353);

    QTRY_VERIFY_WITH_TIMEOUT(client.hasPendingDatagrams(), kWaitMs);
    const QNetworkDatagram reply = client.receiveDatagram();
    // The answer comes from port 5353, sent straight back to the client's own port.
    QCOMPARE(reply.senderPort(), 5353);
    const QByteArray data = reply.data();
    const auto parsed =
        parseMessage({reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
    QVERIFY2(parsed.ok(), toString(parsed.error));
    QVERIFY(parsed.message.isResponse());
    QCOMPARE(parsed.message.id, std::uint16_t(0x2A2A));
    // The response repeats the question, as a plain DNS resolver expects.
    QVERIFY(parsed.message.questions == query.questions);
    QVERIFY(!parsed.message.answers.empty());
    QCOMPARE(int(parsed.message.answers.front().type), answerType);
    // Answers to such a query carry no cache-flush bit and a TTL of at most 10 s.
    for (const auto &rr : parsed.message.answers) {
        QVERIFY(!rr.cacheFlush);
        QVERIFY(rr.ttl <= 10);
    }
}

// A port of 0 and an unparsable interface address each make start() fail and leave the responder
// stopped; the first case must also fill in an error text.
void TestMdnsResponder::refusesBadAnnouncement()
{
    MdnsAnnouncement bad = announcement("Devbox Bad");
    bad.port = 0;
    MdnsResponder responder(bad);
    std::string error;
    QVERIFY(!responder.start(&error));
    QVERIFY(!error.empty());
    QVERIFY(!responder.isRunning());

    MdnsAnnouncement badInterface = announcement("Devbox Bad Interface");
    badInterface.interfaceAddress = "not an address";
    MdnsResponder other(badInterface);
    QVERIFY(!other.start(&error));
    QVERIFY(!other.isRunning());
    other.stop(); // harmless when never started
}

// Three rounds check that stop() gives back whatever start() took, so that the next start()
// succeeds again.
void TestMdnsResponder::restartsAfterStop()
{
    MdnsResponder responder(announcement("Devbox Restart"));
    std::string error;
    for (int round = 0; round < 3; ++round) {
        QVERIFY2(responder.start(&error), error.c_str());
        QVERIFY(responder.isRunning());
        QVERIFY(responder.start(&error)); // already running: no-op
        responder.stop();
        QVERIFY(!responder.isRunning());
    }
}

// The sockets and signal spies need an event loop, so the test runs under a core application
// without a GUI.
QTEST_GUILESS_MAIN(TestMdnsResponder)
#include "test_mdnsresponder.moc"

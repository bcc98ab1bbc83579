// What MdnsServiceBrowser puts on the wire and which sockets it holds: nothing before start(),
// the first query at once as a one-shot query (from an ephemeral port, with an id), the next ones from
// port 5353 after 1 s, 2 s, ... on the program's clock,
// nothing and no socket after stop(), a clean restart, and start() failing only when no address
// family can be used.
#include "DnsBuilder.h"
#include "DnsParser.h"
#include "MdnsServiceBrowser.h"

#include "services/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QTest>
#include <QUdpSocket>
#include <QVariant>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dnswire;

namespace {

constexpr int kWaitMs = 10000;
constexpr quint16 kMarkerId = 0x5EED;
const QString kType = QStringLiteral("_orvane-edge._tcp");

int openSocketsOfProcess()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const auto &entry : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(entry)).contains(QLatin1String("socket:")))
            ++count;
    }
    return count;
}

// Hears everything sent to the IPv4 mDNS group on loopback.
class GroupListener {
public:
    bool open()
    {
        const auto lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
        return m_socket.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            && m_socket.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")), lo);
    }

    // Sends a marker from a socket of its own and collects everything that arrives up to it.
    // Loopback delivers in order, so whatever the browser sent before the marker is in the list.
    std::vector<Message> collectUntilMarker()
    {
        QUdpSocket sender;
        sender.bind(QHostAddress(QHostAddress::LocalHost), 0);
        sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
        Message marker = makeQuery({Question{*DnsName::fromText("marker.invalid"), RrType::A, kClassIn, false}});
        marker.id = kMarkerId;
        const auto bytes = *encodeMessage(marker);
        sender.writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()),
                             QHostAddress(QStringLiteral("224.0.0.251")), 5353);
        std::vector<Message> seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                const QByteArray data = d.data();
                auto parsed =
                    parseMessage({reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
                if (!parsed.ok())
                    continue;
                if (parsed.message.id == kMarkerId && d.senderPort() == sender.localPort())
                    return seen;
                seen.push_back(std::move(parsed.message));
                m_senderPorts.push_back(d.senderPort());
            }
            m_socket.waitForReadyRead(100);
        }
        qWarning("marker never arrived");
        return seen;
    }

    const std::vector<int> &senderPorts() const { return m_senderPorts; }

private:
    QUdpSocket m_socket;
    std::vector<int> m_senderPorts;
};

// A one-shot query carries an id for its answer to echo; multicast ones carry 0 (RFC 6762 §18.1).
// Neither asks for a unicast answer on port 5353 (the QU bit).
bool isBrowseQuery(const Message &m, bool oneShot)
{
    return !m.isResponse() && m.questions.size() == 1 && m.questions[0].type == RrType::PTR
        && m.questions[0].name == *DnsName::fromText("_orvane-edge._tcp.local") && !m.questions[0].unicastResponse
        && (m.id != 0) == oneShot;
}

// A socket on port 5353 without address sharing: while it exists nobody else can bind the port.
int exclusiveBind(int family)
{
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    int ok = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5353);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        const int on = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(5353);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (ok < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ipv6Available()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv6, 0);
}

} // namespace

class TestMdnsBrowserSockets : public QObject {
    Q_OBJECT
private slots:
    void sendsOnlyBetweenStartAndStop();
    void destructorClosesSockets();
    void startFailsOnlyWithoutAnyFamily_data();
    void startFailsOnlyWithoutAnyFamily();
    void rejectsInvalidServiceType_data();
    void rejectsInvalidServiceType();
};

void TestMdnsBrowserSockets::sendsOnlyBetweenStartAndStop()
{
    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    GroupListener listener;
    QVERIFY(listener.open());
    const int baseline = openSocketsOfProcess();

    MdnsServiceBrowser browser;
    browser.resolve(platform::ServiceInfo{QStringLiteral("Zeta"), kType, {}, 0, {}, {}});
    browser.stop();
    QCoreApplication::processEvents();
    QVERIFY(listener.collectUntilMarker().empty());
    QCOMPARE(browser.openSocketCount(), 0);
    QCOMPARE(openSocketsOfProcess(), baseline);

    for (int round = 0; round < 2; ++round) {
        QString error;
        QVERIFY2(browser.start(kType, &error), qPrintable(error));
        QVERIFY(browser.isRunning());
        QVERIFY(browser.openSocketCount() >= 1);
        QVERIFY(openSocketsOfProcess() > baseline);
        // The first query goes out at once, as a one-shot query whose answer comes back to its own port.
        const auto first = listener.collectUntilMarker();
        QCOMPARE(first.size(), std::size_t(1));
        QVERIFY(isBrowseQuery(first.front(), true));
        QVERIFY(listener.senderPorts().back() != 5353);
        // The next ones are plain multicast queries, a second later, then two seconds after that.
        for (const int intervalMs :
             {MdnsServiceBrowser::kFirstQueryIntervalMs, 2 * MdnsServiceBrowser::kFirstQueryIntervalMs}) {
            clock.advance(std::chrono::milliseconds(intervalMs - 1));
            QVERIFY(listener.collectUntilMarker().empty());
            clock.advance(std::chrono::milliseconds(1));
            const auto next = listener.collectUntilMarker();
            QCOMPARE(next.size(), std::size_t(1));
            QVERIFY(isBrowseQuery(next.front(), false));
            QCOMPARE(listener.senderPorts().back(), 5353);
        }

        browser.stop();
        browser.stop(); // twice is harmless
        QVERIFY(!browser.isRunning());
        QCOMPARE(browser.openSocketCount(), 0);
        QCOMPARE(openSocketsOfProcess(), baseline);
        // Neither stop() nor a resolve() afterwards sends anything.
        browser.resolve(platform::ServiceInfo{QStringLiteral("Zeta"), kType, {}, 0, {}, {}});
        QTest::qWait(0);
        QVERIFY(listener.collectUntilMarker().empty());
    }
}

void TestMdnsBrowserSockets::destructorClosesSockets()
{
    const int baseline = openSocketsOfProcess();
    {
        MdnsServiceBrowser browser;
        QString error;
        QVERIFY2(browser.start(kType, &error), qPrintable(error));
        QVERIFY(openSocketsOfProcess() > baseline);
    }
    QCOMPARE(openSocketsOfProcess(), baseline);
}

void TestMdnsBrowserSockets::startFailsOnlyWithoutAnyFamily_data()
{
    QTest::addColumn<bool>("blockIpv4");
    QTest::addColumn<bool>("blockIpv6");
    QTest::addColumn<bool>("startsWhenIpv6Works");
    QTest::newRow("IPv6 taken") << false << true << true;
    QTest::newRow("IPv4 taken") << true << false << true;
    QTest::newRow("both taken") << true << true << false;
}

void TestMdnsBrowserSockets::startFailsOnlyWithoutAnyFamily()
{
    QFETCH(bool, blockIpv4);
    QFETCH(bool, blockIpv6);
    QFETCH(bool, startsWhenIpv6Works);
    const bool haveIpv6 = ipv6Available();
    const int v4 = blockIpv4 ? exclusiveBind(AF_INET) : -1;
    const int v6 = blockIpv6 && haveIpv6 ? exclusiveBind(AF_INET6) : -1;
    if (blockIpv4)
        QVERIFY2(v4 >= 0, "port 5353 already in use: run this test alone");
    if (blockIpv6 && haveIpv6)
        QVERIFY2(v6 >= 0, "port 5353 already in use: run this test alone");
    const int baseline = openSocketsOfProcess();

    MdnsServiceBrowser browser;
    QString error;
    const bool started = browser.start(kType, &error);
    const bool expected = blockIpv4 ? (startsWhenIpv6Works && haveIpv6) : true;
    QCOMPARE(started, expected);
    QCOMPARE(browser.isRunning(), expected);
    if (!expected) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(browser.openSocketCount(), 0);
        QCOMPARE(openSocketsOfProcess(), baseline);
    }
    browser.stop();
    if (v4 >= 0)
        ::close(v4);
    if (v6 >= 0)
        ::close(v6);
}

void TestMdnsBrowserSockets::rejectsInvalidServiceType_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("empty") << QString();
    QTest::newRow("no protocol") << QStringLiteral("_orvane-edge");
    QTest::newRow("no underscore") << QStringLiteral("orvane-edge._tcp");
    QTest::newRow("empty label") << QStringLiteral("_orvane-edge.._tcp");
    QTest::newRow("label over 63") << QStringLiteral("_%1._tcp").arg(QString(63, 'x'));
}

void TestMdnsBrowserSockets::rejectsInvalidServiceType()
{
    QFETCH(QString, type);
    const int baseline = openSocketsOfProcess();
    MdnsServiceBrowser browser;
    QString error;
    QVERIFY(!browser.start(type, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(browser.openSocketCount(), 0);
    QCOMPARE(openSocketsOfProcess(), baseline);
}

QTEST_GUILESS_MAIN(TestMdnsBrowserSockets)
#include "test_mdnsbrowser_sockets.moc"

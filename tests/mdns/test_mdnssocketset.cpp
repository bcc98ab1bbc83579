// MdnsSocketSet on real sockets in the private network namespace of scripts/test-env: a flooded
// socket gives the event loop a turn between batches, and interfaces that come up later are joined
// (and asked at once) while those that go away are left, without a restart.
#include "DnsParser.h"
#include "MdnsServiceBrowser.h"
#include "MdnsSocketSet.h"
#include "TestEnvSkip.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

using namespace dnswire;

namespace {

constexpr int kWaitMs = 10000;
const QString kType = QStringLiteral("_orvane-edge._tcp");
// A device that drops whatever is sent on it. Only ever made inside the private namespace, and
// given an IPv4 link-local address, so nothing could leave this machine even if it did not drop.
const QString kDevice = QStringLiteral("ozdummy0");

// Runs `ip` with the words of `command`, %1 standing for the device.
bool ip(const char *command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), QString::fromLatin1(command).arg(kDevice).split(QLatin1Char(' ')));
    if (!process.waitForFinished(kWaitMs))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A socket in the mDNS group on one interface: hears what is sent there, loopback copies included.
bool joinGroup(QUdpSocket &socket, const QNetworkInterface &iface)
{
    return socket.bind(QHostAddress::AnyIPv4, MdnsSocketSet::kPort,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
        && socket.joinMulticastGroup(MdnsSocketSet::ipv4Group(), iface);
}

} // namespace

class TestMdnsSocketSet : public QObject {
    Q_OBJECT
private slots:
    void yieldsToTheEventLoopWhileFlooded();
    void followsInterfacesComingAndGoing();
};

void TestMdnsSocketSet::yieldsToTheEventLoopWhileFlooded()
{
    constexpr int kCount = MdnsSocketSet::kDatagramsPerTurn * 6;
    const auto lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
    MdnsSocketSet set;
    QString error;
    QVERIFY2(set.open(&error), qPrintable(error));
    QVERIFY(set.joinedInterfaceNames(QAbstractSocket::IPv4Protocol).contains(QStringLiteral("lo")));
    QUdpSocket probe;
    QVERIFY(joinGroup(probe, lo));

    int received = 0;
    int receivedWhenTimerRan = -1;
    connect(&set, &MdnsSocketSet::datagramReceived, this, [&](const QByteArray &data) {
        if (!data.startsWith("flood "))
            return;
        // A timer due at once, started while the first batch is being read.
        if (++received == 1)
            QTimer::singleShot(0, this, [&] { receivedWhenTimerRan = received; });
    });

    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    sender.setMulticastInterface(lo);
    for (int i = 0; i < kCount; ++i)
        sender.writeDatagram("flood " + QByteArray::number(i), MdnsSocketSet::ipv4Group(), MdnsSocketSet::kPort);
    // Without running the event loop: once the probe holds every datagram, so does the set's socket.
    int probed = 0;
    QElapsedTimer timer;
    timer.start();
    while (probed < kCount && timer.elapsed() < kWaitMs) {
        if (!probe.hasPendingDatagrams())
            probe.waitForReadyRead(100);
        while (probe.hasPendingDatagrams()) {
            if (probe.receiveDatagram().data().startsWith("flood "))
                ++probed;
        }
    }
    QCOMPARE(probed, kCount);

    QTRY_COMPARE_WITH_TIMEOUT(received, kCount, kWaitMs);
    QVERIFY(receivedWhenTimerRan > 0);
    QVERIFY2(receivedWhenTimerRan < kCount, "the timer had to wait until the socket was drained");
}

void TestMdnsSocketSet::followsInterfacesComingAndGoing()
{
    // Only where scripts/test-env made a network namespace with nothing but loopback in it.
    const auto interfaces = QNetworkInterface::allInterfaces();
    const bool privateNamespace = qEnvironmentVariable("ORVANE_TEST_ENV") == QLatin1String("1")
        && std::all_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface &iface) {
                                      return iface.type() == QNetworkInterface::Loopback || iface.name() == kDevice;
                                  });
    if (!privateNamespace)
        SKIP_OUTSIDE_TEST_ENV(
            "adds a network interface: only in a namespace with nothing but loopback (scripts/test-env)");
    ip("link del %1"); // left over from an aborted run
    // The dummy driver may be missing; an ifb device drops what it is given just the same.
    if (!ip("link add %1 type dummy") && !ip("link add %1 type ifb"))
        SKIP_OUTSIDE_TEST_ENV("adding a network interface is not permitted here");
    const auto removeDevice = qScopeGuard([] { ip("link del %1"); });

    MdnsServiceBrowser browser;
    QString error;
    QVERIFY2(browser.start(kType, &error), qPrintable(error));
    auto *set = browser.findChild<MdnsSocketSet *>();
    QVERIFY(set);
    // Down and without address, it is not joined.
    set->rescanInterfaces();
    QVERIFY(!set->joinedInterfaceNames(QAbstractSocket::IPv4Protocol).contains(kDevice));

    QVERIFY(ip("link set %1 multicast on up"));
    QVERIFY(ip("addr add 169.254.77.1/16 dev %1"));
    const QNetworkInterface device = QNetworkInterface::interfaceFromName(kDevice);
    QVERIFY(device.isValid());
    const QHostAddress neighbour(QStringLiteral("169.254.77.2"));
    QVERIFY(!set->isFromLocalLink(neighbour, device.index()));
    QUdpSocket listener;
    QVERIFY(joinGroup(listener, device));

    set->rescanInterfaces();
    QVERIFY(set->joinedInterfaceNames(QAbstractSocket::IPv4Protocol).contains(kDevice));
    QVERIFY(set->isFromLocalLink(neighbour, device.index()));
    // The new link is asked at once, with a one-shot query (an id, from an ephemeral port); what goes
    // out there comes back to the listener by multicast loopback.
    bool queried = false;
    QElapsedTimer timer;
    timer.start();
    while (!queried && timer.elapsed() < kWaitMs) {
        QTest::qWait(20);
        while (listener.hasPendingDatagrams()) {
            const QNetworkDatagram d = listener.receiveDatagram();
            const QByteArray data = d.data();
            const auto parsed =
                parseMessage({reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
            queried = queried
                || (parsed.ok() && !parsed.message.isResponse() && d.interfaceIndex() == uint(device.index())
                    && parsed.message.questions.size() == 1 && parsed.message.questions[0].type == RrType::PTR
                    && parsed.message.id != 0 && d.senderPort() != 5353);
        }
    }
    QVERIFY2(queried, "no browse query on the new interface");

    QVERIFY(ip("link del %1"));
    set->rescanInterfaces();
    QVERIFY(!set->joinedInterfaceNames(QAbstractSocket::IPv4Protocol).contains(kDevice));
    QVERIFY(!set->joinedInterfaceNames(QAbstractSocket::IPv6Protocol).contains(kDevice));
    QVERIFY(!set->isFromLocalLink(neighbour, device.index()));
    // Loopback is still there and still joined.
    QVERIFY(set->joinedInterfaceNames(QAbstractSocket::IPv4Protocol).contains(QStringLiteral("lo")));
    QVERIFY(browser.isRunning());
}

QTEST_GUILESS_MAIN(TestMdnsSocketSet)
#include "test_mdnssocketset.moc"

// MdnsServiceBrowser against python3-zeroconf over real multicast on loopback: find, resolve,
// follow a TXT change, and lose the service by goodbye or by expiry, on the system's clock: the
// browser must keep short-lived records by refreshing them, and wait for addresses, in real time.
// The exact times of these rules are tested on a manual clock in test_mdnsbrowser_delivery.
#include "MdnsServiceBrowser.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr int kWaitMs = 10000;
const QString kType = QStringLiteral("_orvane-edge._tcp");

platform::ServiceInfo infoAt(const QSignalSpy &spy, qsizetype i)
{
    return spy.at(i).at(0).value<platform::ServiceInfo>();
}

// Waits until the spy holds an event for `name`; returns its index or -1.
qsizetype waitFor(QSignalSpy &spy, const QString &name, qsizetype from = 0)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (qsizetype i = from; i < spy.size(); ++i) {
            if (infoAt(spy, i).name == name)
                return i;
        }
        if (timer.elapsed() > kWaitMs)
            return -1;
        spy.wait(200);
    }
}

// Hears what is multicast to the mDNS group on loopback.
bool joinGroup(QUdpSocket &socket)
{
    return socket.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
        && socket.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")),
                                     QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
}

// Waits for a multicast response that names `name`.
bool heardMulticastAnswer(QUdpSocket &group, const QString &name)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        while (group.hasPendingDatagrams()) {
            const QByteArray data = group.receiveDatagram().data();
            if (data.size() > 2 && (quint8(data.at(2)) & 0x80) && data.contains(name.toUtf8()))
                return true;
        }
        QTest::qWait(20);
    }
    return false;
}

int countFor(const QSignalSpy &spy, const QString &name)
{
    int n = 0;
    for (qsizetype i = 0; i < spy.size(); ++i)
        n += infoAt(spy, i).name == name ? 1 : 0;
    return n;
}

} // namespace

class TestMdnsBrowserZeroconf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<platform::ServiceInfo>(); }
    void findsResolvesAndLoses_data();
    void findsResolvesAndLoses();
    void resolvesToHostNameWhenNoAddressComes();

private:
    bool startPeer(QProcess &peer, const QString &name, int ttl, const QStringList &extra = {});
    bool command(QProcess &peer, const QByteArray &command, const QByteArray &reply);
};

bool TestMdnsBrowserZeroconf::startPeer(QProcess &peer, const QString &name, int ttl, const QStringList &extra)
{
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(MDNS_TEST_DIR "/zeroconf_register.py"), name, QStringLiteral("8123"),
                           QStringLiteral("zeta-box.local"), QString::number(ttl)}
                   + extra);
    return peer.waitForStarted(kWaitMs) && command(peer, {}, "registered");
}

// Sends a command line (if any) and waits, without blocking the event loop, for the reply line.
bool TestMdnsBrowserZeroconf::command(QProcess &peer, const QByteArray &command, const QByteArray &reply)
{
    if (!command.isEmpty())
        peer.write(command + '\n');
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        while (peer.canReadLine()) {
            if (peer.readLine().trimmed() == reply)
                return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void TestMdnsBrowserZeroconf::findsResolvesAndLoses_data()
{
    QTest::addColumn<bool>("browseFirst");
    QTest::addColumn<bool>("byGoodbye"); // else the peer dies and its records expire
    QTest::addColumn<int>("ttl");

    // Browsing first sees the peer's announcements; registering first needs our queries.
    QTest::newRow("browse first, goodbye") << true << true << 120;
    QTest::newRow("register first, goodbye") << false << true << 120;
    // A short TTL keeps the expiry case quick; the browser must refresh the records to keep them.
    QTest::newRow("register first, expiry") << false << false << 3;
}

void TestMdnsBrowserZeroconf::findsResolvesAndLoses()
{
    QFETCH(bool, browseFirst);
    QFETCH(bool, byGoodbye);
    QFETCH(int, ttl);
    const QString name = QStringLiteral("Zeta Box %1").arg(QTest::currentDataTag()).replace(',', ' ');

    MdnsServiceBrowser browser;
    QSignalSpy found(&browser, &platform::ServiceBrowser::found);
    QSignalSpy resolved(&browser, &platform::ServiceBrowser::resolved);
    QSignalSpy lost(&browser, &platform::ServiceBrowser::lost);
    QProcess peer;
    const auto killPeer = qScopeGuard([&peer] {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(kWaitMs);
        }
    });
    QString error;
    if (browseFirst)
        QVERIFY2(browser.start(kType, &error), qPrintable(error));
    QVERIFY(startPeer(peer, name, ttl));
    QUdpSocket group;
    if (!browseFirst) {
        // Its announcements are over by now: what it multicasts from here on answers our queries.
        QVERIFY(joinGroup(group));
        QVERIFY2(browser.start(kType, &error), qPrintable(error));
    }

    const qsizetype f = waitFor(found, name);
    QVERIFY2(f >= 0, "zeroconf service not found");
    QCOMPARE(infoAt(found, f).type, kType);

    browser.resolve(infoAt(found, f));
    const qsizetype r = waitFor(resolved, name);
    QVERIFY2(r >= 0, "zeroconf service not resolved");
    const platform::ServiceInfo info = infoAt(resolved, r);
    QCOMPARE(info.type, kType);
    QCOMPARE(info.port, 8123);
    QCOMPARE(info.hostName, QStringLiteral("zeta-box.local"));
    QVERIFY(info.addresses.contains(QHostAddress(QHostAddress::LocalHost)));
    QCOMPARE(info.attributes.value("app"), QStringLiteral("dezadazodu"));
    QCOMPARE(info.attributes.value("ver"), QStringLiteral("1"));
    if (!browseFirst) {
        // The peer answers the first query by unicast at once and by multicast as well, a second
        // after its last announcement at the earliest; that copy, made before the changes below,
        // would bring back what a goodbye sent before it removed.
        QVERIFY(heardMulticastAnswer(group, name));
    }

    // A changed TXT record is reported as a new resolved() for the same instance.
    QVERIFY(command(peer, "update", "updated"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !resolved.isEmpty() && infoAt(resolved, resolved.size() - 1).attributes.value("ver") == "2", kWaitMs);
    QCOMPARE(infoAt(resolved, resolved.size() - 1).port, 8123);

    if (byGoodbye) {
        QVERIFY(command(peer, "unregister", "unregistered"));
    } else {
        peer.kill();
        QVERIFY(peer.waitForFinished(kWaitMs));
    }
    const qsizetype l = waitFor(lost, name);
    QVERIFY2(l >= 0, "zeroconf service not lost");
    const platform::ServiceInfo gone = infoAt(lost, l);
    QCOMPARE(gone.port, 8123);
    QCOMPARE(gone.hostName, QStringLiteral("zeta-box.local"));
    QVERIFY(gone.addresses.contains(QHostAddress(QHostAddress::LocalHost)));
    // found() came once for this instance, however many packets named it.
    QCOMPARE(countFor(found, name), 1);

    if (peer.state() != QProcess::NotRunning) {
        peer.write("quit\n");
        QVERIFY(peer.waitForFinished(kWaitMs));
    }
}

void TestMdnsBrowserZeroconf::resolvesToHostNameWhenNoAddressComes()
{
    const QString name = QStringLiteral("Zeta Box without address");
    QProcess peer;
    const auto quitPeer = qScopeGuard([&peer] {
        peer.write("quit\n");
        if (!peer.waitForFinished(kWaitMs))
            peer.kill();
    });
    QVERIFY(startPeer(peer, name, 120, {QStringLiteral("--no-address")}));
    MdnsServiceBrowser browser;
    QSignalSpy found(&browser, &platform::ServiceBrowser::found);
    QSignalSpy resolved(&browser, &platform::ServiceBrowser::resolved);
    QString error;
    QVERIFY2(browser.start(kType, &error), qPrintable(error));
    const qsizetype f = waitFor(found, name);
    QVERIFY(f >= 0);
    browser.resolve(infoAt(found, f));
    const qsizetype r = waitFor(resolved, name);
    QVERIFY2(r >= 0, "no resolved() without an address");
    const platform::ServiceInfo info = infoAt(resolved, r);
    QCOMPARE(info.hostName, QStringLiteral("zeta-box.local"));
    QCOMPARE(info.port, 8123);
    QVERIFY(info.addresses.isEmpty());
    QCOMPARE(info.attributes.value("app"), QStringLiteral("dezadazodu"));
}

QTEST_GUILESS_MAIN(TestMdnsBrowserZeroconf)
#include "test_mdnsbrowser_zeroconf.moc"

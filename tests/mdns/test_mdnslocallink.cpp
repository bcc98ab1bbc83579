// Which senders count as being on the local link, the only place mDNS answers are taken from.
#include "MdnsLocalLink.h"

#include <QTest>

namespace {

constexpr int kLan = 2;  // 192.168.1.10/24, 2001:db8:1::10/64 and a link-local address
constexpr int kWifi = 3; // 10.20.0.5/16 only
constexpr int kOther = 9; // an interface the group was not joined on

QNetworkAddressEntry entry(const char *ip, int prefixLength)
{
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(QString::fromLatin1(ip)));
    e.setPrefixLength(prefixLength);
    return e;
}

std::vector<MdnsLink> joinedLinks()
{
    return {
        MdnsLink{kLan, {entry("192.168.1.10", 24), entry("2001:db8:1::10", 64), entry("fe80::10", 64)}},
        MdnsLink{kWifi, {entry("10.20.0.5", 16)}},
    };
}

} // namespace

class TestMdnsLocalLink : public QObject {
    Q_OBJECT
private slots:
    void decidesBySubnet_data();
    void decidesBySubnet();
};

void TestMdnsLocalLink::decidesBySubnet_data()
{
    QTest::addColumn<QHostAddress>("sender");
    QTest::addColumn<int>("arrivedOn");
    QTest::addColumn<bool>("onLink");

    auto row = [](const char *tag, const char *sender, int arrivedOn, bool onLink) {
        QTest::newRow(tag) << QHostAddress(QString::fromLatin1(sender)) << arrivedOn << onLink;
    };
    row("IPv4 on a subnet", "192.168.1.77", kLan, true);
    row("IPv4 on the other joined subnet", "10.20.255.1", kWifi, true);
    // Subnets, not arrival: the host's own answers may come back on another interface.
    row("IPv4 on a subnet, arrived on another joined interface", "192.168.1.77", kWifi, true);
    row("IPv4 just outside a subnet", "192.168.2.1", kLan, false);
    row("IPv4 off link", "198.51.100.7", kLan, false);
    row("IPv4 loopback", "127.0.0.1", kOther, true);
    row("IPv4 loopback, other address", "127.0.0.53", 0, true);
    row("IPv4 link-local on a joined interface", "169.254.3.4", kWifi, true);
    row("IPv4 link-local on another interface", "169.254.3.4", kOther, false);
    row("IPv6 on a subnet", "2001:db8:1::99", kLan, true);
    row("IPv6 off link", "2001:db8:2::99", kLan, false);
    row("IPv6 loopback", "::1", 0, true);
    row("IPv6 link-local on a joined interface", "fe80::1234", kLan, true);
    row("IPv6 link-local on the other joined interface", "fe80::1234", kWifi, true);
    row("IPv6 link-local on another interface", "fe80::1234", kOther, false);
    row("IPv6 link-local, arrival unknown", "fe80::1234", 0, false);
    row("IPv4-mapped on a subnet", "::ffff:192.168.1.77", kLan, true);
    row("IPv4-mapped off link", "::ffff:198.51.100.7", kLan, false);
    row("IPv4-mapped loopback", "::ffff:127.0.0.1", kLan, true);
    // The IPv6 addresses of a link say nothing about IPv4 senders and the other way round.
    row("IPv4 inside an IPv6 prefix as bits", "32.1.13.184", kLan, false);
    row("unknown family", "", kLan, false);
}

void TestMdnsLocalLink::decidesBySubnet()
{
    QFETCH(QHostAddress, sender);
    QFETCH(int, arrivedOn);
    QFETCH(bool, onLink);
    QCOMPARE(isFromLocalLink(sender, arrivedOn, joinedLinks()), onLink);
    // Nothing is on the link of no interface but the host itself.
    QCOMPARE(isFromLocalLink(sender, arrivedOn, {}), sender.isLoopback());
}

QTEST_APPLESS_MAIN(TestMdnsLocalLink)
#include "test_mdnslocallink.moc"

// DiscoveryService over the real mDNS browser, against python3-zeroconf peers over multicast on
// loopback: an appliance that leaves with a goodbye goes from the list, a rescan finds what is still
// there (and only that), and the TXT filter keeps only this app's services.
#include "MdnsServiceBrowser.h"
#include "Platform.h"
#include "services/DiscoveryService.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <algorithm>

namespace {

constexpr int kWaitMs = 15000;

// The browser the discovery made last: its events come after the discovery's own handling of them
// (the discovery subscribes first), so a spy on it tells when the discovery has seen an event.
QPointer<MdnsServiceBrowser> lastBrowser;

// One zeroconf_register.py peer announcing one service, ended with the test.
class Peer {
public:
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
    // Starts the peer; registered() waits until it has announced.
    void start(const QString &name, int port, const QString &host, const QStringList &options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(MDNS_TEST_DIR "/zeroconf_register.py"), name, QString::number(port),
                                    host, QStringLiteral("120")}
                            + options);
    }
    bool registered() { return m_process.waitForStarted(kWaitMs) && reply("registered"); }
    // Sends a command line and waits, without blocking the event loop, for its reply line.
    bool command(const QByteArray &line, const QByteArray &expected)
    {
        m_process.write(line + '\n');
        return reply(expected);
    }

private:
    bool reply(const QByteArray &expected)
    {
        return QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    if (m_process.readLine().trimmed() == expected)
                        return true;
                }
                return false;
            },
            kWaitMs);
    }

    QProcess m_process;
};

// "name@id" of every listed appliance, sorted: the order of first discovery depends on the peers.
QStringList listed(const DiscoveryService &discovery)
{
    QStringList list;
    for (const OrvaneServer &server : discovery.servers())
        list << server.name() + u'@' + server.id();
    std::sort(list.begin(), list.end());
    return list;
}

QStringList resolvedNames(const QSignalSpy &resolved)
{
    QStringList names;
    for (const QList<QVariant> &event : resolved)
        names << event.at(0).value<platform::ServiceInfo>().name;
    return names;
}

const QString kEdgeA = QStringLiteral("Edge A@127.0.0.1:8123");
const QString kEdgeB = QStringLiteral("Edge B@127.0.0.1:8124");

} // namespace

class TestDiscoveryServiceMdns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lostApplianceGoesAndARescanFindsWhatIsThere();
    void onlyThisAppsServicesAreListed();
};

void TestDiscoveryServiceMdns::initTestCase()
{
    qRegisterMetaType<platform::ServiceInfo>();
    platform::resetRegistrations();
    platform::registerServiceBrowser(QStringLiteral("mdns"), [] {
        auto browser = std::make_unique<MdnsServiceBrowser>();
        lastBrowser = browser.get();
        return browser;
    });
}

void TestDiscoveryServiceMdns::lostApplianceGoesAndARescanFindsWhatIsThere()
{
    Peer a;
    Peer b;
    a.start(QStringLiteral("Edge A"), 8123, QStringLiteral("edge-a.local"));
    b.start(QStringLiteral("Edge B"), 8124, QStringLiteral("edge-b.local"));
    QVERIFY(a.registered());
    QVERIFY(b.registered());

    DiscoveryService discovery;
    QCoro::waitFor(discovery.start());
    QTRY_COMPARE_WITH_TIMEOUT(listed(discovery), (QStringList{kEdgeA, kEdgeB}), kWaitMs);

    // A rescan empties the list at once; a new browser asks, and both answer again.
    QPointer<MdnsServiceBrowser> first = lastBrowser;
    QCoro::waitFor(discovery.start());
    QVERIFY(discovery.servers().isEmpty());
    QVERIFY(!first);
    QTRY_COMPARE_WITH_TIMEOUT(listed(discovery), (QStringList{kEdgeA, kEdgeB}), kWaitMs);

    // A leaves with a goodbye (its records with TTL 0): its card goes, B's stays.
    QVERIFY(a.command("unregister", "unregistered"));
    QTRY_COMPARE_WITH_TIMEOUT(listed(discovery), QStringList{kEdgeB}, kWaitMs);

    // A rescan after it left finds B, and nothing of A comes back with it.
    QCoro::waitFor(discovery.start());
    QSignalSpy resolved(lastBrowser.data(), &platform::ServiceBrowser::resolved);
    QTRY_VERIFY_WITH_TIMEOUT(resolvedNames(resolved).contains(QStringLiteral("Edge B")), kWaitMs);
    QCOMPARE(listed(discovery), QStringList{kEdgeB});

    // A comes back and announces itself: the running discovery lists it again.
    QVERIFY(a.command("register", "registered"));
    QTRY_COMPARE_WITH_TIMEOUT(listed(discovery), (QStringList{kEdgeA, kEdgeB}), kWaitMs);
}

void TestDiscoveryServiceMdns::onlyThisAppsServicesAreListed()
{
    // Every peer on a port of its own: on one address, the port tells the appliances apart.
    Peer ours;
    Peer noApp;
    Peer otherApp;
    Peer otherCase;
    ours.start(QStringLiteral("Edge Ours"), 8131, QStringLiteral("edge-ours.local"));
    noApp.start(QStringLiteral("Edge Without App"), 80, QStringLiteral("edge-plain.local"),
                {QStringLiteral("--no-app")});
    otherApp.start(QStringLiteral("Edge Other App"), 8133, QStringLiteral("edge-other.local"),
                   {QStringLiteral("--app"), QStringLiteral("photoframe")});
    otherCase.start(QStringLiteral("Edge Other Case"), 8134, QStringLiteral("edge-case.local"),
                    {QStringLiteral("--app"), QStringLiteral("DEZADAZODU")});
    QVERIFY(ours.registered());
    QVERIFY(noApp.registered());
    QVERIFY(otherApp.registered());
    QVERIFY(otherCase.registered());

    DiscoveryService discovery;
    QCoro::waitFor(discovery.start());
    QVERIFY(lastBrowser);
    QSignalSpy resolved(lastBrowser.data(), &platform::ServiceBrowser::resolved);
    // Once the browser has resolved all four, the discovery has judged each of them.
    const auto allResolved = [&] {
        const QStringList names = resolvedNames(resolved);
        return names.contains(QStringLiteral("Edge Ours")) && names.contains(QStringLiteral("Edge Without App"))
            && names.contains(QStringLiteral("Edge Other App")) && names.contains(QStringLiteral("Edge Other Case"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(allResolved(), kWaitMs);
    // Without the attribute a service is taken (announced on port 80, addressed on 1337); with any
    // other value, even in other letter case, it is not.
    QCOMPARE(
        listed(discovery),
        (QStringList{QStringLiteral("Edge Ours@127.0.0.1:8131"), QStringLiteral("Edge Without App@127.0.0.1:1337")}));
    const QList<OrvaneServer> servers = discovery.servers();
    const auto withoutApp = std::find_if(servers.begin(), servers.end(), [](const OrvaneServer &server) {
        return server.name() == QStringLiteral("Edge Without App");
    });
    QVERIFY(withoutApp != servers.end());
    QVERIFY(!withoutApp->attributes().contains(QStringLiteral("app")));
    QCOMPARE(withoutApp->attributes().value(QStringLiteral("ver")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestDiscoveryServiceMdns)
#include "test_discovery_service_mdns.moc"

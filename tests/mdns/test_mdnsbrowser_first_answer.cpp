// An appliance announced long before the browser starts is found from the answer to the browser's
// first query alone: the program's clock stands still, so no second query ever leaves. The answer must
// reach the browser even where another program on port 5353 would take a unicast answer sent there (a
// socket bound to the host's own address wins every unicast datagram for that port), as python3-zeroconf
// does on its own. That answer's records live 10 s; the appliance stays listed past them.
#include "DnsBuilder.h"
#include "DnsParser.h"
#include "MdnsResponder.h"
#include "MdnsServiceBrowser.h"
#include "found_by_name.h"

#include "services/ManualClock.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>

using namespace dnswire;

namespace {

constexpr int kWaitMs = 10000;
const QString kType = QStringLiteral("_orvane-edge._tcp");
const QHostAddress kGroup(QStringLiteral("224.0.0.251"));

enum class Responder { Devbox, Zeroconf };

// A socket on port 5353 bound to the loopback address: the kernel gives it, not the wildcard sockets
// of the browser, every unicast datagram sent to 127.0.0.1:5353.
std::unique_ptr<QUdpSocket> unicastThief()
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::LocalHost, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return nullptr;
    return socket;
}

// Starts the devbox responder and waits until it has sent both its announcements, heard on the mDNS
// group: after that it speaks only when asked.
bool startQuietDevbox(MdnsResponder &responder, const std::string &instance)
{
    QUdpSocket listener;
    if (!listener.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
        || !listener.joinMulticastGroup(kGroup, QNetworkInterface::interfaceFromName(QStringLiteral("lo"))))
        return false;
    std::string error;
    if (!responder.start(&error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    const DnsName fqdn = DnsName::fromText(kType.toStdString() + ".local")->prepended(instance);
    int announcements = 0;
    QElapsedTimer timer;
    timer.start();
    while (announcements < 2 && timer.elapsed() < kWaitMs) {
        if (!listener.hasPendingDatagrams() && !listener.waitForReadyRead(100))
            continue;
        const QByteArray data = listener.receiveDatagram().data();
        const auto parsed =
            parseMessage({reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
        if (!parsed.ok() || !parsed.message.isResponse())
            continue;
        for (const auto &rr : parsed.message.answers) {
            if (rr.type == RrType::SRV && rr.name == fqdn) {
                ++announcements;
                break;
            }
        }
    }
    return announcements == 2;
}

// Hears the mDNS group on loopback and speaks on it from port 5353. Its markers are made-up instances of
// our type: loopback delivers in order, so once a marker has arrived (here, or as found() in the
// browser), so has everything sent to the group before it.
class Group {
public:
    bool open()
    {
        return m_socket.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            && m_socket.joinMulticastGroup(kGroup, QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    }

    void sendMarker(const std::string &instance)
    {
        const auto bytes = *encodeMessage(makeResponse({makePtr(service(), service().prepended(instance), 4500)}));
        m_socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
        m_socket.writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()), kGroup, 5353);
    }

    // Reads up to the marker; true when a multicast browse query that `instance`'s responder must answer
    // (one not listing its record as known with at least half its TTL) came before it, and its answer
    // did not come before it too.
    bool queryNeedingAnswerBefore(const std::string &marker, const std::string &instance)
    {
        bool needed = false;
        readUntil([&](const Message &m) {
            if (!m.isResponse() && m.id == 0) { // a multicast query, not the one-shot one
                const bool known = std::any_of(m.answers.begin(), m.answers.end(), [&](const ResourceRecord &k) {
                    return k.type == RrType::PTR && std::get<PtrData>(k.data).target == service().prepended(instance)
                        && std::uint64_t(k.ttl) * 2 >= MdnsAnswerer::kOtherTtl;
                });
                needed = needed || !known;
                return false;
            }
            // The devbox may answer before the marker is even sent.
            if (needed && m.isResponse() && names(m, instance)) {
                needed = false;
                return false;
            }
            return names(m, marker);
        });
        return needed;
    }

    bool answerNaming(const std::string &instance)
    {
        return readUntil([&](const Message &m) { return m.isResponse() && names(m, instance); });
    }

private:
    static DnsName service() { return *DnsName::fromText(kType.toStdString() + ".local"); }
    static bool names(const Message &m, const std::string &instance)
    {
        return std::any_of(m.answers.begin(), m.answers.end(), [&](const ResourceRecord &rr) {
            return rr.type == RrType::PTR && std::get<PtrData>(rr.data).target == service().prepended(instance);
        });
    }
    bool readUntil(const std::function<bool(const Message &)> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(100))
                continue;
            const QByteArray data = m_socket.receiveDatagram().data();
            const auto parsed =
                parseMessage({reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
            if (parsed.ok() && done(parsed.message))
                return true;
        }
        return false;
    }

    QUdpSocket m_socket;
};

std::optional<platform::ServiceInfo> waitFor(QSignalSpy &spy, const QString &name)
{
    return mdnstest::foundByName(spy, name, kWaitMs);
}

} // namespace

Q_DECLARE_METATYPE(Responder)

class TestMdnsBrowserFirstAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<platform::ServiceInfo>(); }
    void findsFromTheFirstAnswer_data();
    void findsFromTheFirstAnswer();
    void keepsTheApplianceAfterTheFirstAnswerRunsOut();
};

void TestMdnsBrowserFirstAnswer::findsFromTheFirstAnswer_data()
{
    QTest::addColumn<Responder>("responder");
    QTest::addColumn<bool>("thief");
    QTest::newRow("devbox, the browser alone on port 5353") << Responder::Devbox << false;
    QTest::newRow("devbox, unicast to port 5353 taken by another program") << Responder::Devbox << true;
    // Its own socket on 127.0.0.1:5353 takes unicast answers sent there, its own included.
    QTest::newRow("zeroconf") << Responder::Zeroconf << false;
}

void TestMdnsBrowserFirstAnswer::findsFromTheFirstAnswer()
{
    QFETCH(Responder, responder);
    QFETCH(bool, thief);
    const QString name = QStringLiteral("First Answer Box");

    std::unique_ptr<MdnsResponder> devbox;
    QProcess zeroconf;
    const auto endZeroconf = qScopeGuard([&zeroconf] {
        zeroconf.kill();
        zeroconf.waitForFinished(kWaitMs);
    });
    if (responder == Responder::Devbox) {
        MdnsAnnouncement announcement;
        announcement.instanceName = name.toStdString();
        announcement.port = 8126;
        announcement.txt = {{"app", "dezadazodu"}};
        devbox = std::make_unique<MdnsResponder>(announcement);
        QVERIFY(startQuietDevbox(*devbox, announcement.instanceName));
    } else {
        zeroconf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zeroconf.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(MDNS_TEST_DIR "/zeroconf_register.py"), name, QStringLiteral("8126"),
                        QStringLiteral("first-answer-box.local"), QStringLiteral("120")});
        // It prints this once its announcements are over.
        QVERIFY(zeroconf.waitForStarted(kWaitMs));
        bool registered = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (!registered && zeroconf.canReadLine())
                    registered = zeroconf.readLine().trimmed() == "registered";
                return registered;
            },
            kWaitMs));
    }
    std::unique_ptr<QUdpSocket> taker;
    if (thief) {
        taker = unicastThief();
        QVERIFY(taker);
    }

    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    MdnsServiceBrowser browser;
    QSignalSpy found(&browser, &platform::ServiceBrowser::found);
    QSignalSpy resolved(&browser, &platform::ServiceBrowser::resolved);
    QString error;
    QVERIFY2(browser.start(kType, &error), qPrintable(error));

    // The clock never moves: whatever is found was in the answer to the first query.
    const auto f = waitFor(found, name);
    QVERIFY2(f, "not found from the answer to the first query");
    browser.resolve(*f);
    const auto r = waitFor(resolved, name);
    QVERIFY(r);
    QCOMPARE(r->port, 8126);
    QCOMPARE(r->addresses, QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});
    QCOMPARE(r->attributes.value(QStringLiteral("app")), QStringLiteral("dezadazodu"));
}

void TestMdnsBrowserFirstAnswer::keepsTheApplianceAfterTheFirstAnswerRunsOut()
{
    const QString name = QStringLiteral("Lasting Box");
    MdnsAnnouncement announcement;
    announcement.instanceName = name.toStdString();
    announcement.port = 8127;
    MdnsResponder devbox(announcement);
    QVERIFY(startQuietDevbox(devbox, announcement.instanceName));
    Group group;
    QVERIFY(group.open());

    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    MdnsServiceBrowser browser;
    QSignalSpy found(&browser, &platform::ServiceBrowser::found);
    QSignalSpy lost(&browser, &platform::ServiceBrowser::lost);
    QString error;
    QVERIFY2(browser.start(kType, &error), qPrintable(error));
    QVERIFY(waitFor(found, name));

    // A second at a time past the one-shot answer's 10 s and its second of grace; each step ends once the
    // devbox has answered what the browser asked in it and the browser has taken the answer in.
    for (int second = 1; second <= 12; ++second) {
        clock.advance(std::chrono::seconds(1));
        const std::string marker = "Marker " + std::to_string(second);
        group.sendMarker(marker);
        if (group.queryNeedingAnswerBefore(marker, announcement.instanceName))
            QVERIFY(group.answerNaming(announcement.instanceName));
        group.sendMarker(marker + " taken");
        QVERIFY(waitFor(found, QString::fromStdString(marker + " taken")));
    }
    for (const auto &args : lost)
        QVERIFY(args.at(0).value<platform::ServiceInfo>().name != name);
}

QTEST_GUILESS_MAIN(TestMdnsBrowserFirstAnswer)
#include "test_mdnsbrowser_first_answer.moc"

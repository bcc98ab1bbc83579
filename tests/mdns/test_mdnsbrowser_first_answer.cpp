// An appliance announced long before the browser starts is found from the answer to the browser's
// first query alone: the program's clock stands still, so no second query ever leaves. The answer must
// reach the browser even where another program on port 5353 would take a unicast answer sent there (a
// socket bound to the host's own address wins every unicast datagram for that port), as python3-zeroconf
// does on its own.
#include "DnsParser.h"
#include "MdnsResponder.h"
#include "MdnsServiceBrowser.h"

#include "services/ManualClock.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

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

std::optional<platform::ServiceInfo> waitFor(QSignalSpy &spy, const QString &name)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype checked = 0;
    while (timer.elapsed() < kWaitMs) {
        for (; checked < spy.size(); ++checked) {
            const auto info = spy.at(checked).at(0).value<platform::ServiceInfo>();
            if (info.name == name)
                return info;
        }
        spy.wait(100);
    }
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Responder)

class TestMdnsBrowserFirstAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<platform::ServiceInfo>(); }
    void findsFromTheFirstAnswer_data();
    void findsFromTheFirstAnswer();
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

QTEST_GUILESS_MAIN(TestMdnsBrowserFirstAnswer)
#include "test_mdnsbrowser_first_answer.moc"

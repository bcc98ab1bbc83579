// What the devbox responder says to each kind of query, without sockets.
#include "DnsBuilder.h"
#include "MdnsAnswerer.h"

#include <QTest>

using namespace dnswire;

namespace {

MdnsAnnouncement announcement()
{
    MdnsAnnouncement a;
    a.instanceName = "Devbox One";
    a.hostName = "orvane-devbox.local";
    a.port = 8123;
    a.txt = {{"app", "dezadazodu"}};
    return a;
}

// Maps the four record types the answerer is expected to emit to short labels. Any other type
// falls through to its number, so a stray record such as an AAAA shows up in a failed comparison
// as "28" instead of disappearing.
QString typeName(std::uint16_t type)
{
    switch (type) {
    case RrType::PTR: return "PTR";
    case RrType::SRV: return "SRV";
    case RrType::TXT: return "TXT";
    case RrType::A: return "A";
    }
    return QString::number(type);
}

// Keeps the order of the records, so each comparison checks the answerer's ordering as well as
// which types it chose.
QStringList types(const std::vector<ResourceRecord> &records)
{
    QStringList out;
    for (const auto &rr : records)
        out << typeName(rr.type);
    return out;
}

} // namespace

class TestMdnsAnswerer : public QObject {
    Q_OBJECT
private slots:
    void answersQueries_data();
    void answersQueries();
    void legacyUnicastEchoesQuery();
    void announcementAndGoodbye();
    void rejectsBadAnnouncements_data();
    void rejectsBadAnnouncements();
};

void TestMdnsAnswerer::answersQueries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("qu");
    // qu is the question's unicast-response bit. replies says whether answer() returns a value at
    // all. unicast is the reply's own flag, which the rows expect to follow qu when the query
    // comes from port 5353.
    QTest::addColumn<int>("knownTtl"); // a PTR known answer with this TTL; -1 for none
    QTest::addColumn<bool>("replies");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("additionals");
    QTest::addColumn<bool>("unicast");

    const QString service = "_orvane-edge._tcp.local";
    const QString instance = "Devbox One._orvane-edge._tcp.local";
    QTest::newRow("browse") << service << int(RrType::PTR) << false << -1 << true << QStringList{"PTR"}
                            << QStringList{"SRV", "TXT", "A"} << false;
    QTest::newRow("browse, unicast reply wanted") << service << int(RrType::PTR) << true << -1 << true
                                                  << QStringList{"PTR"} << QStringList{"SRV", "TXT", "A"} << true;
    QTest::newRow("browse, other case") << "_ORVANE-EDGE._TCP.LOCAL" << int(RrType::PTR) << false << -1 << true
                                        << QStringList{"PTR"} << QStringList{"SRV", "TXT", "A"} << false;
    QTest::newRow("SRV") << instance << int(RrType::SRV) << false << -1 << true << QStringList{"SRV"}
                         << QStringList{"A"} << false;
    QTest::newRow("TXT") << instance << int(RrType::TXT) << false << -1 << true << QStringList{"TXT"}
                         << QStringList{} << false;
    // ANY on the instance name yields only the records owned by that name, SRV and TXT; the PTR
    // belongs to the service name, so it does not appear.
    QTest::newRow("ANY for the instance") << instance << int(RrType::ANY) << false << -1 << true
                                          << QStringList{"SRV", "TXT"} << QStringList{"A"} << false;
    QTest::newRow("A of the host") << "orvane-devbox.local" << int(RrType::A) << false << -1 << true
                                   << QStringList{"A"} << QStringList{} << false;
    // The service-enumeration name is answered with its PTR alone, and no additional records
    // follow it.
    QTest::newRow("service enumeration") << "_services._dns-sd._udp.local" << int(RrType::PTR) << false << -1
                                         << true << QStringList{"PTR"} << QStringList{} << false;
    QTest::newRow("other service") << "_http._tcp.local" << int(RrType::PTR) << false << -1 << false
                                   << QStringList{} << QStringList{} << false;
    QTest::newRow("AAAA we do not have") << "orvane-devbox.local" << int(RrType::AAAA) << false << -1 << false
                                         << QStringList{} << QStringList{} << false;
    // These three rows fix the known-answer boundary. 4500 is the full TTL, and 2250 is exactly
    // half of it; at either, the querier already knows enough and nothing is sent. At 100, below
    // half, the full browse answer comes back.
    QTest::newRow("known answer with full TTL") << service << int(RrType::PTR) << false << 4500 << false
                                                << QStringList{} << QStringList{} << false;
    QTest::newRow("known answer at half TTL") << service << int(RrType::PTR) << false << 2250 << false
                                              << QStringList{} << QStringList{} << false;
    QTest::newRow("known answer nearly expired") << service << int(RrType::PTR) << false << 100 << true
                                                 << QStringList{"PTR"} << QStringList{"SRV", "TXT", "A"} << false;
}

void TestMdnsAnswerer::answersQueries()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(bool, qu);
    QFETCH(int, knownTtl);
    QFETCH(bool, replies);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, additionals);
    QFETCH(bool, unicast);

    // A valid announcement must leave error() empty; the answers checked below depend on that.
    const MdnsAnswerer answerer(announcement());
    QVERIFY(answerer.error().empty());
    Message query = makeQuery({Question{*DnsName::fromText(name.toStdString()), std::uint16_t(type), kClassIn, qu}});
    // A PTR placed in the query's answer section is a known answer: it points at the answerer's
    // own instance and carries the row's TTL.
    if (knownTtl >= 0)
        query.answers.push_back(makePtr(*DnsName::fromText("_orvane-edge._tcp.local"), answerer.instanceName(),
                                        std::uint32_t(knownTtl)));
    // A source port of 5353 marks a full mDNS querier. legacyUnicastEchoesQuery uses another port
    // to get the legacy behaviour.
    const auto reply = answerer.answer(query, 5353);
    QCOMPARE(bool(reply), replies);
    if (!reply)
        return;
    QCOMPARE(types(reply->message.answers), answers);
    QCOMPARE(types(reply->message.additionals), additionals);
    QCOMPARE(reply->unicast, unicast);
    // Replies to port 5353 carry id 0 and no question section, whether they are sent multicast or
    // unicast.
    QVERIFY(reply->message.isResponse());
    QCOMPARE(reply->message.id, std::uint16_t(0));
    QVERIFY(reply->message.questions.empty());
    for (const auto *section : {&reply->message.answers, &reply->message.additionals}) {
        for (const auto &rr : *section) {
            // Every record except PTR gets the cache-flush bit. Many responders may hold PTR
            // records for one service name, so that record is shared rather than unique.
            QCOMPARE(rr.cacheFlush, rr.type != RrType::PTR);
            // SRV and A, the records tied to the host, live kHostTtl. PTR and TXT live kOtherTtl.
            QCOMPARE(rr.ttl, (rr.type == RrType::SRV || rr.type == RrType::A) ? MdnsAnswerer::kHostTtl
                                                                             : MdnsAnswerer::kOtherTtl);
        }
    }
    // Queries and other responders' answers are never answered.
    Message response = query;
    response.flags = Flags::Response;
    QVERIFY(!answerer.answer(response, 5353));
}

void TestMdnsAnswerer::legacyUnicastEchoesQuery()
{
    const MdnsAnswerer answerer(announcement());
    Message query = makeQuery({Question{*DnsName::fromText("Devbox One._orvane-edge._tcp.local"), RrType::SRV,
                                        kClassIn, false}});
    // A nonzero id is used because the legacy reply must echo it; id 0 would pass even without the
    // echo.
    query.id = 0x4242;
    // Any port other than 5353 means a legacy resolver. The reply then goes unicast, repeats the
    // id and the questions, has no cache-flush bits and caps every TTL at kLegacyTtlCap.
    const auto reply = answerer.answer(query, 40000);
    QVERIFY(reply);
    QVERIFY(reply->unicast);
    QCOMPARE(reply->message.id, std::uint16_t(0x4242));
    QVERIFY(reply->message.questions == query.questions);
    QCOMPARE(types(reply->message.answers), QStringList{"SRV"});
    QCOMPARE(types(reply->message.additionals), QStringList{"A"});
    for (const auto *section : {&reply->message.answers, &reply->message.additionals}) {
        for (const auto &rr : *section) {
            QVERIFY(!rr.cacheFlush);
            QVERIFY(rr.ttl <= MdnsAnswerer::kLegacyTtlCap);
        }
    }
}

void TestMdnsAnswerer::announcementAndGoodbye()
{
    const MdnsAnswerer answerer(announcement());
    const Message hello = answerer.announcement();
    QVERIFY(hello.isResponse());
    // The order PTR, SRV, TXT, A is fixed, and the indexing into answers at 1, 2 and 3 below
    // relies on it.
    QCOMPARE(types(hello.answers), (QStringList{"PTR", "SRV", "TXT", "A"}));
    const auto &srv = std::get<SrvData>(hello.answers[1].data);
    QCOMPARE(srv.port, std::uint16_t(8123));
    QCOMPARE(srv.target.toText(), std::string("orvane-devbox.local"));
    // Each txt pair is encoded as one "key=value" string.
    QCOMPARE(std::get<TxtData>(hello.answers[2].data).strings, std::vector<std::string>{"app=dezadazodu"});
    QCOMPARE(std::get<AData>(hello.answers[3].data).address, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));

    // The goodbye repeats the announcement's records in the same order with TTL 0, and the loop
    // matches them position by position through sameRecord.
    const Message bye = answerer.goodbye();
    QCOMPARE(bye.answers.size(), hello.answers.size());
    for (std::size_t i = 0; i < bye.answers.size(); ++i) {
        QCOMPARE(bye.answers[i].ttl, 0u);
        QVERIFY(sameRecord(bye.answers[i], hello.answers[i]));
    }
}

// Each row breaks a single field of an otherwise good announcement. 64 bytes is one more than a
// DNS label allows, "127.0.0" has only three octets, and port 0 counts as no port.
void TestMdnsAnswerer::rejectsBadAnnouncements_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("empty instance") << "instanceName" << "";
    QTest::newRow("instance over 63 bytes") << "instanceName" << QString(64, 'x');
    QTest::newRow("bad service type") << "serviceType" << "_a.._tcp";
    QTest::newRow("bad address") << "ipv4" << "127.0.0";
    QTest::newRow("no port") << "port" << "0";
}

void TestMdnsAnswerer::rejectsBadAnnouncements()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    MdnsAnnouncement a = announcement();
    const std::string v = value.toStdString();
    if (field == "instanceName")
        a.instanceName = v;
    else if (field == "serviceType")
        a.serviceType = v;
    else if (field == "ipv4")
        a.ipv4 = v;
    else if (field == "port")
        a.port = std::uint16_t(value.toUInt());
    // A bad announcement does not stop construction. It shows up in error(), and such an answerer
    // stays silent even for a browse query it would otherwise answer.
    const MdnsAnswerer answerer(a);
    QVERIFY(!answerer.error().empty());
    QVERIFY(!answerer.answer(makeQuery({Question{*DnsName::fromText("_orvane-edge._tcp.local"), RrType::PTR,
                                                 kClassIn, false}}),
                             5353));
}

QTEST_APPLESS_MAIN(TestMdnsAnswerer)
#include "test_mdnsanswerer.moc"

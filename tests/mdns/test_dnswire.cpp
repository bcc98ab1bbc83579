// The packet code on its own: hostile packets, a full round trip, names and TXT attributes.
#include "DnsBuilder.h"
#include "DnsParser.h"
#include "TxtAttributes.h"

#include <QTest>

#include <string>
#include <vector>

using namespace dnswire;

// Registers the error enum with Qt's metatype system, which QTest::addColumn and QFETCH need
// before ParseError can be a data column.
Q_DECLARE_METATYPE(dnswire::ParseError)

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the 12-byte header: ID 0, then the flags and the four section counts, each big-endian.
// The default 0x8400 sets the QR and AA bits, so packets read as responses unless a test passes
// other flags.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0,
             std::uint16_t flags = 0x8400)
{
    return {0, 0, std::uint8_t(flags >> 8), std::uint8_t(flags), std::uint8_t(qd >> 8), std::uint8_t(qd),
            std::uint8_t(an >> 8), std::uint8_t(an), std::uint8_t(ns >> 8), std::uint8_t(ns),
            std::uint8_t(ar >> 8), std::uint8_t(ar)};
}

// Takes the left operand by value and appends the right, so chains like header(...) + name + tail
// build a new packet without changing any named buffer.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Uncompressed wire form of a dotted name.
Bytes wireName(const std::string &text)
{
    // Each dot-separated part becomes a length byte followed by its bytes, and a zero byte ends
    // the name. For example, "a.local" gives {1,'a',5,'l','o','c','a','l',0}, which is 9 bytes.
    // Dots are never escaped here, so a test cannot put a dot inside a label this way.
    Bytes out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        out.push_back(std::uint8_t(dot - start));
        out.insert(out.end(), text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// Type, class IN, TTL 120 and RDLENGTH.
Bytes recordFixed(std::uint16_t type, std::uint16_t rdLength)
{
    // Ten bytes follow the owner name: type, class 0x0001, TTL 0,0,0,120, and RDLENGTH. The
    // RDLENGTH is given separately from the bytes that follow, so rows can claim more or fewer
    // bytes than they actually supply.
    return {std::uint8_t(type >> 8), std::uint8_t(type), 0, 1, 0, 0, 0, 120, std::uint8_t(rdLength >> 8),
            std::uint8_t(rdLength)};
}

// The class's top bit is clear, so questions built with this tail do not ask for a unicast
// response.
const Bytes kQuestionTail = {0, 12, 0, 1}; // PTR, IN

// QTest data columns hold Qt types, so rows store packets as QByteArray and the test converts them
// back to bytes before parsing.
QByteArray toQByteArray(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

Bytes fromQByteArray(const QByteArray &b)
{
    return Bytes(b.begin(), b.end());
}

DnsName name(const char *text)
{
    return *DnsName::fromText(text);
}

} // namespace

class TestDnsWire : public QObject {
    Q_OBJECT
private slots:
    void rejectsMalformedPackets_data();
    void rejectsMalformedPackets();
    void roundTripsFullResponse_data();
    void roundTripsFullResponse();
    void exposesTopClassBits();
    void followsBackwardPointers();
    void limitsPointerHops_data();
    void limitsPointerHops();
    void builderKeepsPointerChainsShort();
    void comparesNames();
    void txtAttributes_data();
    void txtAttributes();
    void builderRefusesWhatItCannotEncode();
};

// Every row is a short packet with exactly one defect, paired with the error the parser must
// report for it.
void TestDnsWire::rejectsMalformedPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<ParseError>("expected");

    auto row = [](const char *tag, const Bytes &packet, ParseError error) {
        QTest::newRow(tag) << toQByteArray(packet) << error;
    };
    row("empty", {}, ParseError::TruncatedHeader);
    row("truncated header", {0, 0, 0x84, 0, 0}, ParseError::TruncatedHeader);
    // The header is 12 bytes, so the question name starts at offset 12, and 0xC0 12 points at that
    // same offset.
    row("pointer to itself", header(1, 0) + Bytes{0xC0, 12} + kQuestionTail, ParseError::BadPointer);
    // 12: pointer to 14; 14: pointer to 12. Every loop needs one forward pointer.
    row("two pointers in a loop", header(1, 0) + Bytes{0xC0, 14, 0xC0, 12} + kQuestionTail, ParseError::BadPointer);
    // The pointer names offset 18 (12 header + 2 pointer + 4 tail), where a valid "a.local" does
    // sit. It is still refused because it points forward.
    row("forward pointer to a valid name",
        header(1, 0) + Bytes{0xC0, 18} + kQuestionTail + wireName("a.local") + kQuestionTail, ParseError::BadPointer);
    // The low 14 bits give offset 0x1FF, which is 511, while the whole packet is 18 bytes.
    row("pointer past the end", header(1, 0) + Bytes{0xC1, 0xFF} + kQuestionTail, ParseError::BadPointer);
    // The packet ends after the pointer's first byte. That counts as Truncated, not BadPointer,
    // because the offset is never read.
    row("pointer cut in half", header(1, 0) + Bytes{3, 'a', 'b', 'c', 0xC0}, ParseError::Truncated);
    // A length byte of 64..127 is label type 01: there is no way to say "label of 64 bytes".
    row("label over 63", header(1, 0) + Bytes{64} + Bytes(64, 'x') + Bytes{0} + kQuestionTail, ParseError::BadLabel);
    row("reserved label type 10", header(1, 0) + Bytes{0x80, 1, 0} + kQuestionTail, ParseError::BadLabel);
    {
        // Five labels of 63 bytes, each with a length byte, make 320 bytes before the terminator,
        // well past 255.
        Bytes longName;
        for (int i = 0; i < 5; ++i)
            longName = longName + Bytes{63} + Bytes(63, 'x');
        row("name over 255 bytes", header(1, 0) + longName + Bytes{0} + kQuestionTail, ParseError::NameTooLong);
    }
    {
        // Each question adds one 60-byte label in front of the previous name: the fifth
        // question's name is only 63 bytes in place but 300 once expanded.
        Bytes packet = header(5, 0) + Bytes{60} + Bytes(60, 'a') + Bytes{0} + kQuestionTail;
        std::size_t previous = 12;
        for (int i = 1; i < 5; ++i) {
            const std::size_t here = packet.size();
            // Each question starts at `here` and points at the one before. The offsets are 12, 78,
            // 145, 212 and 279, so every pointer stays below 256 and the length limit is what must
            // fail.
            packet = packet + Bytes{60} + Bytes(60, char('a' + i)) + Bytes{std::uint8_t(0xC0 | previous >> 8), std::uint8_t(previous)} + kQuestionTail;
            previous = here;
        }
        row("name over 255 bytes through pointers", packet, ParseError::NameTooLong);
    }
    // The length byte promises 10 bytes, but only 5 follow before the packet ends.
    row("label runs past the end", header(1, 0) + Bytes{10, 'a', 'b', 'c', 'd', 'e'}, ParseError::Truncated);
    row("question without type and class", header(1, 0) + wireName("a.local"), ParseError::Truncated);
    // RDLENGTH claims 100 bytes but the packet ends after 4. This is reported as RdataOverrun
    // rather than Truncated.
    row("rdata past the end of the packet", header(0, 1) + wireName("a.local") + recordFixed(RrType::A, 100) + Bytes{1, 2, 3, 4},
        ParseError::RdataOverrun);
    // RDLENGTH 8 leaves 2 bytes after the six fixed SRV fields, but "host.local" takes 12. The
    // bytes exist in the packet, so RDLENGTH, not the packet end, must bound the target.
    row("SRV target runs past RDLENGTH",
        header(0, 1) + wireName("x._t._tcp.local") + recordFixed(RrType::SRV, 8) + Bytes{0, 0, 0, 0, 0x1F, 0x90}
            + wireName("host.local"),
        ParseError::RdataOverrun);
    // The 17-byte target name crosses an RDLENGTH of 3.
    row("PTR target runs past RDLENGTH",
        header(0, 1) + wireName("_t._tcp.local") + recordFixed(RrType::PTR, 3) + wireName("x._t._tcp.local"),
        ParseError::RdataOverrun);
    // The name "a.local" ends after 9 of the 10 RDLENGTH bytes. The leftover byte makes the rdata
    // bad instead of being ignored.
    row("PTR with bytes after its name",
        header(0, 1) + wireName("_t._tcp.local") + recordFixed(RrType::PTR, 10) + wireName("a.local") + Bytes{0xEE},
        ParseError::BadRdata);
    row("TXT string past RDLENGTH",
        header(0, 1) + wireName("x.local") + recordFixed(RrType::TXT, 3) + Bytes{5, 'a', 'b', 'c', 'd', 'e'},
        ParseError::RdataOverrun);
    // A and AAAA rdata must be exactly 4 and 16 bytes. Lengths of 5 and 4 are both refused.
    row("A record of 5 bytes", header(0, 1) + wireName("a.local") + recordFixed(RrType::A, 5) + Bytes{1, 2, 3, 4, 5},
        ParseError::BadRdata);
    row("AAAA record of 4 bytes", header(0, 1) + wireName("a.local") + recordFixed(RrType::AAAA, 4) + Bytes{1, 2, 3, 4},
        ParseError::BadRdata);
    row("more records claimed than present",
        header(0, 2) + wireName("a.local") + recordFixed(RrType::A, 4) + Bytes{127, 0, 0, 1}, ParseError::Truncated);
    // With 65535 in each of the four counts and only 13 bytes after the header, the parser must
    // report TooManyRecords rather than Truncated.
    row("counts that cannot fit", header(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) + wireName("a.local") + kQuestionTail,
        ParseError::TooManyRecords);
    // A record needs 10 fixed bytes after its name; only 5 are given.
    row("record header cut short", header(0, 1) + wireName("a.local") + Bytes{0, 1, 0, 1, 0}, ParseError::Truncated);
}

void TestDnsWire::rejectsMalformedPackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(ParseError, expected);
    const Bytes bytes = fromQByteArray(packet);
    const ParseResult result = parseMessage(bytes);
    QCOMPARE(result.error, expected);
    QVERIFY(!result.ok());
    // Even on failure, the reported offset must lie within the packet.
    QVERIFY(result.errorOffset <= bytes.size());
}

void TestDnsWire::roundTripsFullResponse_data()
{
    QTest::addColumn<bool>("compress");
    QTest::newRow("compressed") << true;
    QTest::newRow("plain") << false;
}

void TestDnsWire::roundTripsFullResponse()
{
    QFETCH(bool, compress);
    const DnsName service = name("_orvane-edge._tcp.local");
    // Dots and mixed case in an instance label must survive as they are.
    const DnsName instance = service.prepended("Zeta Box v1.5");
    const DnsName host = name("Zeta-Box.local");
    // The empty third TXT string and the NSEC carried as OpaqueData must both come back unchanged
    // for the equality check below to hold.
    Message m = makeResponse({makePtr(service, instance, 4500), makeSrv(instance, host, 8123, 120, true),
                              makeTxt(instance, {"app=dezadazodu", "ver=1.5", ""}, 4500, true)},
                             {makeA(host, {127, 0, 0, 1}, 120, true),
                              makeAaaa(host, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 120, true),
                              ResourceRecord{host, RrType::NSEC, kClassIn, true, 120, OpaqueData{{0xC0, 0x0C, 0, 1, 0x40}}}});
    m.id = 0x1234;
    m.questions.push_back({service, RrType::PTR, kClassIn, true});
    m.authorities.push_back(makeA(name("zeta-box.local"), {10, 0, 0, 7}, 120, false));

    const auto bytes = encodeMessage(m, BuildOptions{compress});
    QVERIFY(bytes);
    const ParseResult parsed = parseMessage(*bytes);
    QVERIFY2(parsed.ok(), toString(parsed.error));
    // Message equality also covers the ID, the question and the authority section.
    QVERIFY(parsed.message == m);
    QVERIFY(parsed.message.isResponse());
    QCOMPARE(parsed.message.answers[0].name.toText(), std::string("_orvane-edge._tcp.local"));
    QCOMPARE(std::get<PtrData>(parsed.message.answers[0].data).target.labels.front(), std::string("Zeta Box v1.5"));
    QCOMPARE(std::get<SrvData>(parsed.message.answers[1].data).target.toText(), std::string("Zeta-Box.local"));
    // The authority name differs from the host only in letter case. Compression must not point it
    // at "Zeta-Box", or this label would come back as "Zeta-Box".
    QCOMPARE(parsed.message.authorities[0].name.labels.front(), std::string("zeta-box"));
    // The SRV was built with the cache-flush flag and the PTR without it, and each must keep its
    // own.
    QVERIFY(parsed.message.answers[1].cacheFlush);
    QVERIFY(!parsed.message.answers[0].cacheFlush);

    const auto plain = encodeMessage(m, BuildOptions{false});
    // With compression the packet must save more than 40 bytes; without it, the output must match
    // the plain encoding exactly.
    if (compress)
        QVERIFY(bytes->size() < plain->size() - 40);
    else
        QCOMPARE(bytes->size(), plain->size());
}

void TestDnsWire::exposesTopClassBits()
{
    // Flags 0 make this a query. Both classes are 0x8001: the top bit is the unicast-response flag
    // in the question and the cache-flush flag in the answer, and either way the class itself
    // reads as IN.
    const Bytes packet = header(1, 1, 0, 0, 0) + wireName("_t._tcp.local") + Bytes{0, 12, 0x80, 1}
        + wireName("h.local") + Bytes{0, 1, 0x80, 1, 0, 0, 0, 0, 0, 4, 10, 1, 2, 3};
    const ParseResult parsed = parseMessage(packet);
    QVERIFY(parsed.ok());
    QVERIFY(!parsed.message.isResponse());
    QVERIFY(parsed.message.questions[0].unicastResponse);
    QCOMPARE(parsed.message.questions[0].qclass, kClassIn);
    QVERIFY(parsed.message.answers[0].cacheFlush);
    QCOMPARE(parsed.message.answers[0].rrclass, kClassIn);
    QCOMPARE(parsed.message.answers[0].ttl, 0u);
    QCOMPARE(std::get<AData>(parsed.message.answers[0].data).address, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
}

void TestDnsWire::followsBackwardPointers()
{
    // Question "_t._tcp.local" at 12; the SRV's target "h" + pointer to "local" (offset 12 + 8),
    // and its owner a pointer chain: "x" + pointer to the question's name.
    Bytes packet = header(1, 1) + wireName("_t._tcp.local") + kQuestionTail;
    // The 15-byte question name plus the 4-byte tail ends at 12 + 19 = 31, which the check below
    // confirms.
    const std::size_t owner = packet.size();
    // RDLENGTH covers the six fixed SRV bytes (priority 1, weight 2, port 0x1F90 = 8080) and the 4
    // target bytes.
    packet = packet + Bytes{1, 'x', 0xC0, 12} + recordFixed(RrType::SRV, 6 + 4) + Bytes{0, 1, 0, 2, 0x1F, 0x90}
        + Bytes{1, 'h', 0xC0, 20};
    const ParseResult parsed = parseMessage(packet);
    QVERIFY2(parsed.ok(), toString(parsed.error));
    QCOMPARE(owner, std::size_t(31));
    QCOMPARE(parsed.message.answers[0].name.toText(), std::string("x._t._tcp.local"));
    const auto &srv = std::get<SrvData>(parsed.message.answers[0].data);
    QCOMPARE(srv.target.toText(), std::string("h.local"));
    QCOMPARE(srv.priority, std::uint16_t(1));
    QCOMPARE(srv.weight, std::uint16_t(2));
    QCOMPARE(srv.port, std::uint16_t(8080));
}

void TestDnsWire::limitsPointerHops_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<ParseError>("expected");
    // Checks the boundary: a chain exactly at the limit parses, and one more hop fails.
    QTest::newRow("one") << 1 << ParseError::None;
    QTest::newRow("at the limit") << kMaxPointerHops << ParseError::None;
    QTest::newRow("one past the limit") << kMaxPointerHops + 1 << ParseError::TooManyPointers;
}

void TestDnsWire::limitsPointerHops()
{
    QFETCH(int, hops);
    QFETCH(ParseError, expected);
    // Question 0 is "local"; question k is one label and a pointer to question k - 1, so reading
    // question k follows k pointers. The last one needs `hops`.
    Bytes packet = header(std::uint16_t(hops + 1), 0) + wireName("local") + kQuestionTail;
    // Question 0 is 11 bytes long, so question 1 starts at 23, and each later question adds 8
    // bytes.
    std::size_t previous = 12;
    for (int k = 1; k <= hops; ++k) {
        const std::size_t here = packet.size();
        // The offset fills 14 bits, so with enough hops its high part goes into the low bits of
        // the 0xC0 byte.
        const Bytes pointer{std::uint8_t(0xC0 | previous >> 8), std::uint8_t(previous)};
        packet = packet + Bytes{1, std::uint8_t('a' + k % 26)} + pointer + kQuestionTail;
        previous = here;
    }
    const ParseResult parsed = parseMessage(packet);
    QCOMPARE(parsed.error, expected);
    // A chain of `hops` pointers yields that many one-letter labels plus "local".
    if (parsed.ok())
        QCOMPARE(parsed.message.questions.back().name.labels.size(), std::size_t(hops + 1));
}

void TestDnsWire::builderKeepsPointerChainsShort()
{
    // Each name is the one before with a label in front: compressing each against the one before
    // would give the last name a chain of 40 pointers, which no parser here would read.
    Message m = makeQuery({});
    DnsName current = name("local");
    for (int i = 0; i < 40; ++i) {
        current = current.prepended(std::string(1, char('a' + i % 26)));
        m.questions.push_back(Question{current, RrType::PTR, kClassIn, false});
    }
    const auto compressed = encodeMessage(m);
    QVERIFY(compressed);
    const ParseResult parsed = parseMessage(*compressed);
    QVERIFY2(parsed.ok(), toString(parsed.error));
    // The compressed form must still decode to the same 40 questions.
    QVERIFY(parsed.message == m);
    // Still compressed, only not beyond what a reader follows.
    QVERIFY(compressed->size() < encodeMessage(m, BuildOptions{false})->size() / 2);
}

void TestDnsWire::comparesNames()
{
    QVERIFY(name("Zeta._Orvane-Edge._TCP.local") == name("zeta._orvane-edge._tcp.LOCAL"));
    // The key is the lowercase text form, so names that differ only in ASCII case share one key.
    QCOMPARE(name("Zeta.LOCAL").key(), std::string("zeta.local"));
    QVERIFY(!(name("a.local") == name("a.local.local")));
    QVERIFY(!(name("a.local") == name("b.local")));
    // Only ASCII folds: UTF-8 bytes compare exactly.
    QVERIFY(!(name("\xc3\x84.local") == name("\xc3\xa4.local")));
    QVERIFY(name("x._t._tcp.local").isChildOf(name("_T._tcp.local")));
    // isChildOf holds only one label below, not two.
    QVERIFY(!name("y.x._t._tcp.local").isChildOf(name("_t._tcp.local")));

    // A trailing dot is accepted, and an escaped dot stays inside the first label. toText escapes
    // it again and drops the trailing dot.
    const auto escaped = DnsName::fromText("My\\.Box._t._tcp.local.");
    QVERIFY(escaped);
    QCOMPARE(escaped->labels.size(), std::size_t(4));
    QCOMPARE(escaped->labels.front(), std::string("My.Box"));
    QCOMPARE(escaped->toText(), std::string("My\\.Box._t._tcp.local"));

    QVERIFY(!DnsName::fromText("a..local"));
    QVERIFY(!DnsName::fromText(std::string(64, 'x') + ".local"));
    QVERIFY(DnsName::fromText(std::string(63, 'x') + ".local"));
    std::string tooLong;
    // Four 63-byte labels need 257 bytes on the wire. The first 253 characters are three full
    // labels and 61 x's, which needs exactly 255.
    for (int i = 0; i < 4; ++i)
        tooLong += std::string(63, 'x') + ".";
    QVERIFY(!DnsName::fromText(tooLong));
    QVERIFY(DnsName::fromText(tooLong.substr(0, 253)));
}

void TestDnsWire::txtAttributes_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QStringList>("expected"); // "key=value" after decoding, sorted by key

    QTest::newRow("pairs") << QStringList{"app=dezadazodu", "ver=1.5"} << QStringList{"app=dezadazodu", "ver=1.5"};
    QTest::newRow("key without value") << QStringList{"secure"} << QStringList{"secure="};
    QTest::newRow("empty value") << QStringList{"path="} << QStringList{"path="};
    QTest::newRow("value with equals") << QStringList{"q=a=b"} << QStringList{"q=a=b"};
    // Keys match case-insensitively, and the first string's key spelling and value are kept.
    QTest::newRow("first of a key wins, any case") << QStringList{"App=one", "app=two"} << QStringList{"App=one"};
    QTest::newRow("empty and nameless strings skipped") << QStringList{"", "=x", "k=v"} << QStringList{"k=v"};
}

void TestDnsWire::txtAttributes()
{
    QFETCH(QStringList, strings);
    QFETCH(QStringList, expected);
    std::vector<std::string> raw;
    for (const auto &s : strings)
        raw.push_back(s.toStdString());
    QStringList decoded;
    // The decoded pairs are compared in order, so their order is part of what the test checks.
    for (const auto &[key, value] : decodeTxtAttributes(raw))
        decoded << QString::fromStdString(key + "=" + value);
    QCOMPARE(decoded, expected);
}

void TestDnsWire::builderRefusesWhatItCannotEncode()
{
    // An empty map still yields one empty string, so a TXT record always has at least one string.
    QCOMPARE(encodeTxtAttributes({}), std::vector<std::string>{""});
    // An empty key, a key containing '=', and a 304-byte "big=..." pair are all dropped, leaving
    // only "app=dezadazodu".
    QCOMPARE(encodeTxtAttributes({{"app", "dezadazodu"}, {"", "x"}, {"a=b", "c"}, {"big", std::string(300, 'v')}}),
             std::vector<std::string>{"app=dezadazodu"});

    // A 256-byte string cannot fit behind a one-byte length, so encoding returns an empty
    // optional.
    Message bad = makeResponse({makeTxt(name("x.local"), {std::string(256, 'a')}, 120, false)});
    QVERIFY(!encodeMessage(bad));
    DnsName badName;
    // Setting labels directly skips fromText's checks, so the 64-byte label reaches the builder,
    // which must refuse it itself.
    badName.labels = {std::string(64, 'a'), "local"};
    QVERIFY(!encodeMessage(makeQuery({Question{badName, RrType::PTR, kClassIn, false}})));
    QVERIFY(encodeMessage(makeQuery({Question{name("ok.local"), RrType::PTR, kClassIn, false}})));
}

// No QApplication object is created: these tests only parse and build bytes and never run an event
// loop.
QTEST_APPLESS_MAIN(TestDnsWire)
#include "test_dnswire.moc"

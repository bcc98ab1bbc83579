// What the browser keeps of a response: only records of the browsed type and the addresses of its
// instances' hosts, also when those come in the same packet as the SRV record; and what a flood of
// other records does to a full cache.
#include "MdnsCache.h"
#include "MdnsServiceScope.h"
#include "mdns_flood.h"

#include <QTest>

using namespace dnswire;

// These declarations let QTest data columns and QFETCH carry a single record and a list of
// packets.
Q_DECLARE_METATYPE(dnswire::ResourceRecord)
Q_DECLARE_METATYPE(std::vector<dnswire::Message>)

namespace {

using namespace mdnsflood;

// An instance of a service type other than kService, used only to check that an instance named
// through want() is kept even though its type is not browsed.
const DnsName kOtherInstance = name("Zeta Box._orvane-other._tcp.local");

// Looks up the cache by the record's name and type, then compares each hit with sameRecord. It is
// false when the lookup returns nothing.
bool cached(const MdnsCache &cache, const ResourceRecord &record)
{
    for (const auto *entry : cache.find(record.name, record.type)) {
        if (sameRecord(entry->record, record))
            return true;
    }
    return false;
}

// A cache and a scope wired up as the browser wires them.
struct Store {
    MdnsCache cache;
    MdnsServiceScope scope;

    // The guard lambda captures this, so a Store must stay where it was built for as long as its
    // cache can call the guard.
    Store()
    {
        scope.setServiceName(kService);
        // The cache asks the scope about a record through this guard. The flood test below relies
        // on it: with the appliance's instance wanted, its records survive a full cache.
        cache.setEvictionGuard([this](const ResourceRecord &record) { return scope.isWanted(record); });
    }
    void want(std::vector<DnsName> instances) { scope.setWantedInstances(std::move(instances), cache); }
    // Every store in these tests passes the same final argument, 1; only the time varies.
    void store(const Message &response, qint64 nowMs) { scope.store(response, cache, nowMs, 1); }
};

} // namespace

Q_DECLARE_METATYPE(mdnsflood::Flood)

class TestMdnsServiceScope : public QObject {
    Q_OBJECT
private slots:
    void keepsOnlyTheBrowsedType_data();
    void keepsOnlyTheBrowsedType();
    void addressesFollowSrvTargets_data();
    void addressesFollowSrvTargets();
    void floodLeavesTheAppliance_data();
    void floodLeavesTheAppliance();
};

// Each row is one record stored after the appliance's SRV, with whether it is expected to stay in
// the cache.
void TestMdnsServiceScope::keepsOnlyTheBrowsedType_data()
{
    QTest::addColumn<ResourceRecord>("record");
    QTest::addColumn<bool>("kept");

    // The appliance's SRV (to zeta-box.local) is known; Zeta Box of _orvane-other is being resolved.
    QTest::newRow("PTR to an instance") << makePtr(kService, kService.prepended("Yota"), 4500) << true;
    QTest::newRow("PTR to a name outside the type") << makePtr(kService, name("yota.local"), 4500) << false;
    QTest::newRow("PTR of another type") << makePtr(name("_ipp._tcp.local"), name("Yota._ipp._tcp.local"), 4500)
                                         << false;
    QTest::newRow("SRV of an instance") << srv(kService.prepended("Yota"), name("yota.local")) << true;
    // Only one label directly under the service type counts as an instance, so a two-label name is
    // dropped.
    QTest::newRow("SRV two labels below the type") << srv(name("a.b._orvane-edge._tcp.local"), kHost) << false;
    QTest::newRow("SRV of another type") << srv(name("Yota._ipp._tcp.local"), kHost) << false;
    QTest::newRow("SRV of a wanted instance of another type") << srv(kOtherInstance, kHost) << true;
    QTest::newRow("TXT of an instance") << makeTxt(kInstance, {"ver=2"}, 4500, true) << true;
    QTest::newRow("TXT of the type itself") << makeTxt(kService, {"ver=2"}, 4500, true) << false;
    // This A record is kept only because the SRV stored first in keepsOnlyTheBrowsedType names
    // kHost as its target.
    QTest::newRow("A of an SRV target") << makeA(kHost, {192, 168, 1, 21}, 120, false) << true;
    QTest::newRow("AAAA of an SRV target") << makeAaaa(kHost, {0x20, 0x01, 0x0d, 0xb8}, 120, false) << true;
    QTest::newRow("A of another host") << makeA(name("printer.local"), {192, 168, 1, 9}, 120, false) << false;
    // An instance name is not a host, so an address record under it is dropped.
    QTest::newRow("A of an instance name") << makeA(kInstance, {192, 168, 1, 9}, 120, false) << false;
    // Following an SRV target brings in A and AAAA records only; other types at the target's name
    // are not kept.
    QTest::newRow("NSEC of an SRV target")
        << ResourceRecord{kHost, RrType::NSEC, kClassIn, true, 120, OpaqueData{{0xC0, 0x0C, 0, 1, 0x40}}} << false;
    {
        ResourceRecord chaos = srv(kService.prepended("Yota"), kHost);
        chaos.rrclass = 3;
        QTest::newRow("SRV of an instance, class CH") << chaos << false;
    }
}

// The cache starts with one SRV. So size 2 means the row's record was added next to it, and size 1
// means it was refused without displacing anything.
void TestMdnsServiceScope::keepsOnlyTheBrowsedType()
{
    QFETCH(ResourceRecord, record);
    QFETCH(bool, kept);
    Store s;
    s.store(makeResponse({srv(kInstance, kHost)}), 0);
    // Called after the first store and before the row's record, so only the row for
    // kOtherInstance's SRV depends on it.
    s.want({kOtherInstance});
    s.store(makeResponse({record}), 1000);
    QCOMPARE(cached(s.cache, record), kept);
    QCOMPARE(s.cache.size(), std::size_t(kept ? 2 : 1));
}

// Each row is a sequence of packets and whether kHost's A record is in the cache after the last
// one.
void TestMdnsServiceScope::addressesFollowSrvTargets_data()
{
    QTest::addColumn<std::vector<Message>>("packets");
    QTest::addColumn<bool>("addressKept");

    const ResourceRecord a = makeA(kHost, kAddress, 120, true);
    const ResourceRecord ptr = makePtr(kService, kInstance, 4500);
    QTest::newRow("in the additionals of the SRV's packet")
        << std::vector<Message>{makeResponse({ptr}, {srv(kInstance, kHost), a})} << true;
    // The A record comes before the SRV in this packet, yet it is still kept. The targets come
    // from the whole packet, not from what has been read so far.
    QTest::newRow("in the answers, before the SRV in the additionals")
        << std::vector<Message>{makeResponse({a, ptr}, {srv(kInstance, kHost)})} << true;
    QTest::newRow("after the SRV came in an earlier packet")
        << std::vector<Message>{makeResponse({srv(kInstance, kHost)}), makeResponse({a})} << true;
    // An address refused when it arrived is not restored by a later SRV naming its host.
    QTest::newRow("before any SRV names the host")
        << std::vector<Message>{makeResponse({a}), makeResponse({srv(kInstance, kHost)})} << false;
    QTest::newRow("next to an SRV naming another host")
        << std::vector<Message>{makeResponse({srv(kInstance, name("other.local")), a})} << false;
    QTest::newRow("next to an SRV of another type")
        << std::vector<Message>{makeResponse({srv(name("Zeta Box._ipp._tcp.local"), kHost), a})} << false;
}

void TestMdnsServiceScope::addressesFollowSrvTargets()
{
    QFETCH(std::vector<Message>, packets);
    QFETCH(bool, addressKept);
    Store s;
    qint64 now = 0;
    // Packets are stored at 100, 200, … ms, one time for each.
    for (const auto &packet : packets)
        s.store(packet, now += 100);
    // A fresh copy of the A record is compared, so the match goes through sameRecord and not
    // through object identity.
    QCOMPARE(cached(s.cache, makeA(kHost, kAddress, 120, true)), addressKept);
}

void TestMdnsServiceScope::floodLeavesTheAppliance_data()
{
    QTest::addColumn<Flood>("kind");
    QTest::addColumn<bool>("resolving"); // someone asked to resolve the appliance
    QTest::addColumn<bool>("applianceKept");

    QTest::newRow("printers and speakers") << Flood::OtherServices << false << true;
    QTest::newRow("random names") << Flood::RandomNames << false << true;
    QTest::newRow("addresses of other hosts") << Flood::OtherHosts << false << true;
    QTest::newRow("made-up instances of our type, appliance being resolved") << Flood::OwnType << true << true;
    // Nothing tells a made-up instance from a real one nobody asked about: the oldest goes first.
    QTest::newRow("made-up instances of our type, nobody resolving") << Flood::OwnType << false << false;
}

// Five flood kinds are paired with whether the appliance's instance is wanted, and whether its
// records are expected to survive.
void TestMdnsServiceScope::floodLeavesTheAppliance()
{
    QFETCH(Flood, kind);
    QFETCH(bool, resolving);
    QFETCH(bool, applianceKept);
    constexpr int kFloodRecords = 6000;
    Store s;
    const Message appliance = applianceResponse();
    s.store(appliance, 0);
    if (resolving)
        s.want({kInstance});
    // The appliance response leaves five records in the cache. Both final size checks count from
    // this.
    QCOMPARE(s.cache.size(), std::size_t(5));

    qint64 now = 1000;
    // Six thousand flood records are sent in packets stamped 1010, 1020, … ms, all later than the
    // appliance's response at 0.
    for (const auto &packet : flood(kind, kFloodRecords)) {
        s.store(packet, now += 10);
        // The cache must stay within capacity after every packet, not only at the end.
        QVERIFY(s.cache.size() <= s.cache.capacity());
    }
    // Only made-up instances of the browsed type are accepted, so only that flood fills the cache
    // to capacity. The others leave exactly the appliance's five records.
    if (kind == Flood::OwnType)
        QCOMPARE(s.cache.size(), s.cache.capacity()); // the flood did get in and push
    else
        QCOMPARE(s.cache.size(), std::size_t(5)); // none of it got in
    // Each record of the appliance response, answers and additionals alike, is checked. On failure
    // the record's name is printed.
    for (const auto *section : {&appliance.answers, &appliance.additionals}) {
        for (const auto &rr : *section)
            QVERIFY2(cached(s.cache, rr) == applianceKept, rr.name.toText().c_str());
    }
}

// No application object is created; the tests here run without an event loop.
QTEST_APPLESS_MAIN(TestMdnsServiceScope)
#include "test_mdnsservicescope.moc"

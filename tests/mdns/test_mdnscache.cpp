// The record cache on a made-up clock: lifetimes, goodbyes, out-of-range TTLs, cache-flush, refresh
// points, size bound.
#include "MdnsCache.h"

#include <QTest>

using namespace dnswire;

namespace {

// Dereferences the parsed name without a check, so it is only given literal names that parse.
DnsName name(const char *text)
{
    return *DnsName::fromText(text);
}

const DnsName kService = name("_orvane-edge._tcp.local");
const DnsName kInstance = name("Zeta._orvane-edge._tcp.local");
const DnsName kHost = name("zeta.local");

// Builds an A record for kHost at 192.168.1.last; the cache-flush bit is on unless flush is false,
// which lets a later call replace older addresses of kHost as cacheFlush shows.
ResourceRecord a(std::uint8_t last, std::uint32_t ttl, bool flush = true)
{
    return makeA(kHost, {192, 168, 1, last}, ttl, flush);
}

// Collects the last octet of each cached A record of kHost and sorts them, so the comparisons do
// not depend on the order find() returns.
QList<int> lastOctets(const MdnsCache &cache)
{
    QList<int> out;
    for (const auto *e : cache.find(kHost, RrType::A))
        out << std::get<AData>(e->record.data).address[3];
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestMdnsCache : public QObject {
    Q_OBJECT
private slots:
    void expiresAfterTtl();
    void goodbyeRemovesAfterOneSecond();
    void goodbyeForUnknownRecordIsIgnored();
    void reannouncementRenewsLifetime();
    void ttlWithTopBitIsGoodbye_data();
    void ttlWithTopBitIsGoodbye();
    void cacheFlush_data();
    void cacheFlush();
    void boundedSizeDropsOldest();
    void refreshPointsAreHandedOutOnce();
    void knownAnswersNeedHalfTheirTtl();
    void nextDeadline();
};

// Times are milliseconds and TTLs seconds: the PTR received at 1000 with TTL 10 ends at 1000 + 10
// * 1000 = 11000 and not a millisecond earlier, while the A record with TTL 120 lasts until
// 121000; expire() returns what it removed.
void TestMdnsCache::expiresAfterTtl()
{
    MdnsCache cache;
    cache.insert(makePtr(kService, kInstance, 10), 1000);
    cache.insert(a(1, 120), 1000);
    QVERIFY(cache.expire(10999).empty());
    QCOMPARE(cache.size(), std::size_t(2));
    const auto gone = cache.expire(11000);
    QCOMPARE(gone.size(), std::size_t(1));
    QCOMPARE(gone.front().record.type, RrType::PTR);
    QVERIFY(cache.find(kService, RrType::PTR).empty());
    QCOMPARE(lastOctets(cache), QList<int>{1});
}

// A TTL of 0 is a goodbye: received at 5000 it ends the record at 5000 + 1000 = 6000, long before
// the 4500 s of its first TTL.
void TestMdnsCache::goodbyeRemovesAfterOneSecond()
{
    MdnsCache cache;
    cache.insert(makePtr(kService, kInstance, 4500), 0);
    cache.insert(makePtr(kService, kInstance, 0), 5000);
    // Still there for the grace second, then gone.
    QVERIFY(cache.expire(5999).empty());
    QCOMPARE(cache.find(kService, RrType::PTR).size(), std::size_t(1));
    QCOMPARE(cache.expire(6000).size(), std::size_t(1));
    QCOMPARE(cache.size(), std::size_t(0));
}

// A goodbye for nothing cached stores nothing, so no deadline is pending either.
void TestMdnsCache::goodbyeForUnknownRecordIsIgnored()
{
    MdnsCache cache;
    cache.insert(makePtr(kService, kInstance, 0), 0);
    QCOMPARE(cache.size(), std::size_t(0));
    QVERIFY(!cache.nextDeadline());
}

// The goodbye at 1000 would end the record at 2000; the new copy at 1500 cancels that and sets the
// end to 1500 + 10 * 1000 = 11500.
void TestMdnsCache::reannouncementRenewsLifetime()
{
    MdnsCache cache;
    cache.insert(a(1, 10), 0);
    cache.insert(a(1, 0), 1000);        // goodbye...
    cache.insert(a(1, 10), 1500);       // ...taken back within the grace second
    QVERIFY(cache.expire(11499).empty());
    QCOMPARE(cache.expire(11500).size(), std::size_t(1));
}

// Any TTL with the top bit set is treated as a goodbye; 0x7FFFFFFF is the largest ordinary TTL and
// easily outlives the day checked below.
void TestMdnsCache::ttlWithTopBitIsGoodbye_data()
{
    QTest::addColumn<bool>("knownBefore");
    QTest::addColumn<quint32>("ttl");
    QTest::addColumn<bool>("kept"); // still there a day later

    QTest::newRow("2^31 ends a known record") << true << quint32(0x80000000u) << false;
    QTest::newRow("2^32 - 1 ends a known record") << true << quint32(0xFFFFFFFFu) << false;
    QTest::newRow("2^31 for a new record stores nothing") << false << quint32(0x80000000u) << false;
    QTest::newRow("2^31 - 1 is a long life") << true << quint32(0x7FFFFFFFu) << true;
}

void TestMdnsCache::ttlWithTopBitIsGoodbye()
{
    QFETCH(bool, knownBefore);
    QFETCH(quint32, ttl);
    QFETCH(bool, kept);
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    MdnsCache cache;
    if (knownBefore)
        cache.insert(a(1, 120), 0);
    cache.insert(a(1, ttl), 1000);
    // Only a record already cached has a grace period to check; for a new record nothing is stored
    // at all.
    if (!kept && knownBefore) {
        // Like any goodbye: gone after the grace second, not at the end of the old TTL.
        QCOMPARE(cache.knownAnswers(kHost, RrType::A, 1000).size(), std::size_t(0));
        cache.expire(1000 + MdnsCache::kGraceMs - 1);
        QCOMPARE(lastOctets(cache), QList<int>{1});
        cache.expire(1000 + MdnsCache::kGraceMs);
        QCOMPARE(lastOctets(cache), QList<int>{});
    }
    cache.expire(kDayMs);
    QCOMPARE(lastOctets(cache), kept ? QList<int>{1} : QList<int>{});
}

// Both addresses of kHost have TTL 120, so within the test only cache-flush can remove the first
// one, received at 0.
void TestMdnsCache::cacheFlush_data()
{
    QTest::addColumn<qint64>("secondAt");
    QTest::addColumn<bool>("flushBit");
    QTest::addColumn<QList<int>>("afterGrace"); // addresses left 1 s after the second record

    // The old address was received 5 s earlier: cache-flush ends it one second later.
    QTest::newRow("flush replaces old record") << qint64(5000) << true << QList<int>{2};
    // Received within the last second: part of the same announcement burst, kept.
    QTest::newRow("same burst is kept") << qint64(800) << true << QList<int>{1, 2};
    QTest::newRow("no flush bit adds") << qint64(5000) << false << QList<int>{1, 2};
}

void TestMdnsCache::cacheFlush()
{
    QFETCH(qint64, secondAt);
    QFETCH(bool, flushBit);
    QFETCH(QList<int>, afterGrace);
    MdnsCache cache;
    cache.insert(a(1, 120), 0);
    // A record of another name with the flush bit set, received at the same time: flushing acts
    // per name, so it must survive every row.
    cache.insert(makeA(name("other.local"), {10, 0, 0, 1}, 120, true), 0);
    cache.insert(a(2, 120, flushBit), secondAt);
    cache.expire(secondAt + MdnsCache::kGraceMs - 1);
    QCOMPARE(lastOctets(cache), (QList<int>{1, 2}));
    cache.expire(secondAt + MdnsCache::kGraceMs);
    QCOMPARE(lastOctets(cache), afterGrace);
    // Another name is never touched.
    QCOMPARE(cache.find(name("other.local"), RrType::A).size(), std::size_t(1));
}

// The cache holds at most 3 records and drops the one received longest ago: octets 1, 2, 3 arrive
// at 10, 20, 30, octet 1 again at 100, so when octet 4 comes at 110 octet 2 is the oldest.
void TestMdnsCache::boundedSizeDropsOldest()
{
    MdnsCache cache(3);
    for (int i = 1; i <= 3; ++i)
        cache.insert(a(std::uint8_t(i), 120, false), i * 10);
    cache.insert(a(1, 120, false), 100); // refreshed: now the newest
    cache.insert(a(4, 120, false), 110);
    QCOMPARE(cache.size(), std::size_t(3));
    QCOMPARE(lastOctets(cache), (QList<int>{1, 3, 4}));
}

// For TTL 100 s received at 0 the refresh points lie at 80, 85, 90 and 95 % of the lifetime, that
// is 80000, 85000, 90000 and 95000; the filter counts only the PTR, although the A record has the
// same points.
void TestMdnsCache::refreshPointsAreHandedOutOnce()
{
    MdnsCache cache;
    cache.insert(makePtr(kService, kInstance, 100), 0);
    cache.insert(a(1, 100), 0);
    auto onlyPtr = [](const ResourceRecord &rr) { return rr.type == RrType::PTR; };
    QVERIFY(cache.takeDueRefreshes(79999, onlyPtr).empty());
    QCOMPARE(cache.takeDueRefreshes(80000, onlyPtr).size(), std::size_t(1));
    QVERIFY(cache.takeDueRefreshes(84999, onlyPtr).empty());
    // Two points passed while asleep: one query for both.
    QCOMPARE(cache.takeDueRefreshes(91000, onlyPtr).size(), std::size_t(1));
    QCOMPARE(cache.takeDueRefreshes(95000, onlyPtr).size(), std::size_t(1));
    QVERIFY(cache.takeDueRefreshes(99999, onlyPtr).empty());
    // An answer starts the points over.
    cache.insert(makePtr(kService, kInstance, 100), 99000);
    QCOMPARE(cache.takeDueRefreshes(179000, onlyPtr).size(), std::size_t(1));
}

// At 40000 of a 100 s lifetime 60 s remain, more than half, so it is offered with TTL 60; at 50000
// only half is left and it is no longer offered; a goodbye withdraws it at once.
void TestMdnsCache::knownAnswersNeedHalfTheirTtl()
{
    MdnsCache cache;
    cache.insert(makePtr(kService, kInstance, 100), 0);
    auto known = cache.knownAnswers(kService, RrType::PTR, 40000);
    QCOMPARE(known.size(), std::size_t(1));
    QCOMPARE(known.front().ttl, 60u); // what is left, not what was received
    QVERIFY(cache.knownAnswers(kService, RrType::PTR, 50000).empty());
    cache.insert(makePtr(kService, kInstance, 0), 1000);
    QVERIFY(cache.knownAnswers(kService, RrType::PTR, 1000).empty());
}

// The earliest pending event wins: 1000 + 80 % of 100 s gives 81000, and after the goodbye at 2000
// the grace end at 3000 comes first.
void TestMdnsCache::nextDeadline()
{
    MdnsCache cache;
    QVERIFY(!cache.nextDeadline());
    cache.insert(a(1, 100), 1000);
    QCOMPARE(*cache.nextDeadline(), qint64(81000)); // first refresh point
    cache.insert(a(1, 0), 2000);
    QCOMPARE(*cache.nextDeadline(), qint64(3000)); // goodbye grace end
}

// The cache is plain data on a given clock, so no application object is created.
QTEST_APPLESS_MAIN(TestMdnsCache)
#include "test_mdnscache.moc"

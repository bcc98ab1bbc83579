/*
 * Integration tests for ImageCache, a process-wide singleton holding image bytes fetched through
 * the page and request headers per appliance. init clears the cache, starts a fresh devbox and
 * installs a PageFetchRoute backed by PageStandIn, which records each asked path in asked; cleanup
 * releases the route, stops the devbox and restores the byte budget, so each test starts from an
 * empty cache with default limits. The tests cover first-in-first-out eviction by count and by
 * byte budget, that reads and re-stores keep an entry's age, that failures are not stored, and
 * that headers are kept for every appliance.
 */
#include "DevboxProcess.h"
#include "PageStandIn.h"
#include "services/ImageCache.h"
#include "services/web/PageFetchRoute.h"

#include <QTest>

#include <QCoroTask>

#include <memory>

namespace {
// Path of the n-th test image; distinct n gives distinct cache keys.
QString tile(int n)
{
    return QStringLiteral("/api/images/tile-%1.png").arg(n);
}
} // namespace

// The caches behind OvImage: first in, first out for image bytes fetched through the page, headers
// per appliance for good; and what reaches the page.
class TestImageCache : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bytesAreFirstInFirstOut();
    void storingAgainKeepsTheAge();
    void byteBudgetEvictsTheOldest_data();
    void byteBudgetEvictsTheOldest();
    void hundredFiftyFirstImageEvictsTheFirst();
    void failedFetchesAreNotStored();
    void headerCacheKeepsEveryAppliance();

private:
    // Held by pointer so init can start a new devbox for each test and cleanup can stop it.
    std::unique_ptr<DevboxProcess> m_devbox;
    PageStandIn m_page;
    // Keeps the page route installed until cleanup releases it.
    PageFetchRoute::Handle m_route;
    OrvaneServer m_server;
};

void TestImageCache::init()
{
    // The singleton outlives each test, so it is emptied before and after.
    ImageCache::instance().clear();
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start({}, 0, false, &error), qPrintable(error));
    m_server = OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox->port());
    m_page.asked.clear();
    m_route = PageFetchRoute::install(m_page.function());
}

void TestImageCache::cleanup()
{
    m_route.release();
    m_devbox.reset();
    // byteBudgetEvictsTheOldest lowers the budget to 100; restoring it here keeps that from
    // reaching later tests.
    ImageCache::instance().setByteBudget(ImageCache::kByteBudgetBytes);
    ImageCache::instance().clear();
}

void TestImageCache::bytesAreFirstInFirstOut()
{
    ImageCache &cache = ImageCache::instance();
    // Fills the cache to its entry count, 150, with keys "0" to "149".
    for (int i = 0; i < ImageCache::kByteEntries; ++i)
        cache.store(QString::number(i), QByteArray::number(i));
    QCOMPARE(cache.byteEntries(), 150);
    // Read a moment ago, still the oldest.
    QCOMPARE(cache.bytes(QStringLiteral("0")), std::optional<QByteArray>("0"));
    // The 151st store evicts "0" even though it was just read: reading does not move an entry.
    cache.store(QStringLiteral("150"), "150");
    QCOMPARE(cache.byteEntries(), 150);
    QVERIFY(!cache.bytes(QStringLiteral("0")));
    QVERIFY(cache.bytes(QStringLiteral("1")));
    QVERIFY(cache.bytes(QStringLiteral("150")));
    cache.store(QStringLiteral("151"), "151");
    QVERIFY(!cache.bytes(QStringLiteral("1")));
    QCOMPARE(cache.byteEntries(), 150);
}

void TestImageCache::storingAgainKeepsTheAge()
{
    ImageCache &cache = ImageCache::instance();
    cache.store(QStringLiteral("a"), "old");
    cache.store(QStringLiteral("b"), "b");
    // Replacing "a" changes its bytes but keeps its place in the queue.
    cache.store(QStringLiteral("a"), "new");
    QCOMPARE(cache.byteEntries(), 2);
    QCOMPARE(cache.bytes(QStringLiteral("a")), std::optional<QByteArray>("new"));
    for (int i = 2; i < ImageCache::kByteEntries; ++i)
        cache.store(QString::number(i), "x");
    // a, b and 2 to 149 make 150 entries; "next" is the 151st.
    cache.store(QStringLiteral("next"), "x");
    // "a" kept its first place in the queue, so it went first.
    QVERIFY(!cache.bytes(QStringLiteral("a")));
    QVERIFY(cache.bytes(QStringLiteral("b")));
}

void TestImageCache::byteBudgetEvictsTheOldest_data()
{
    // Stored in order as "key:bytes", against a budget of 100 bytes.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<qint64>("held");
    QTest::newRow("within the budget") << QStringList{"a:40", "b:60"} << QStringList{"a", "b"} << qint64(100);
    QTest::newRow("one past: the oldest goes")
        << QStringList{"a:40", "b:40", "c:40"} << QStringList{"b", "c"} << qint64(80);
    QTest::newRow("as many as it takes") << QStringList{"a:30", "b:30", "c:30", "d:90"} << QStringList{"d"}
                                         << qint64(90);
    QTest::newRow("a replacement that fits keeps the rest")
        << QStringList{"a:40", "b:40", "a:60"} << QStringList{"a", "b"} << qint64(100);
    QTest::newRow("a replacement that does not pushes out the oldest")
        << QStringList{"b:40", "a:40", "a:70"} << QStringList{"a"} << qint64(70);
    // An entry larger than the whole budget is not stored and evicts nothing.
    QTest::newRow("larger than the budget: not kept") << QStringList{"a:40", "b:101"} << QStringList{"a"} << qint64(40);
}

void TestImageCache::byteBudgetEvictsTheOldest()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, kept);
    QFETCH(qint64, held);
    ImageCache &cache = ImageCache::instance();
    cache.setByteBudget(100);
    for (const QString &entry : stored) {
        const QStringList parts = entry.split(u':');
        // Each row item splits into key and size; the bytes are that many 'x'.
        cache.store(parts[0], QByteArray(parts[1].toInt(), 'x'));
    }
    QStringList present;
    // Keys are checked in a fixed order, so kept must list them alphabetically.
    for (const QString &key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
        if (cache.bytes(key))
            present << key;
    }
    QCOMPARE(present, kept);
    QCOMPARE(cache.bytesHeld(), held);
    QCOMPARE(cache.byteEntries(), kept.size());
}

void TestImageCache::hundredFiftyFirstImageEvictsTheFirst()
{
    for (int i = 0; i < ImageCache::kByteEntries; ++i) {
        const OvResult<QByteArray> bytes = QCoro::waitFor(ImageCache::fetchBytes(m_server, tile(i)));
        QVERIFY2(bytes, qPrintable(bytes.error().text));
        QVERIFY(bytes->startsWith("\x89PNG"));
    }
    // Every first fetch goes through the page, one asked path per image.
    QCOMPARE(m_page.asked.size(), 150);

    // The first, shown again a moment ago, comes from the cache...
    QVERIFY(QCoro::waitFor(ImageCache::fetchBytes(m_server, tile(0))));
    QCOMPARE(m_page.asked.size(), 150);
    // ...and is still the first out when the 151st arrives.
    QVERIFY(QCoro::waitFor(ImageCache::fetchBytes(m_server, tile(150))));
    QCOMPARE(ImageCache::instance().byteEntries(), 150);
    // Compared with 150 times tile 1's size, which holds only while every tile has that size.
    QCOMPARE(ImageCache::instance().bytesHeld(),
             150 * ImageCache::instance().bytes(ImageCache::key(m_server, tile(1)))->size());
    QVERIFY(!ImageCache::instance().bytes(ImageCache::key(m_server, tile(0))));
    // Tile 0 now misses and goes through the page again, the 152nd ask, pushing out the oldest
    // entry in turn.
    QVERIFY(QCoro::waitFor(ImageCache::fetchBytes(m_server, tile(0))));
    QCOMPARE(m_page.asked.size(), 152);
    QCOMPARE(m_page.asked.last(), tile(0));
    // The key is the appliance's id followed by the path.
    QVERIFY(ImageCache::instance().bytes(QStringLiteral("127.0.0.1:%1%2").arg(m_devbox->port()).arg(tile(150))));
    // Nothing went to the appliance but what the page asked for.
    QTRY_COMPARE(m_devbox->requests().size(), 152);
}

void TestImageCache::failedFetchesAreNotStored()
{
    const QString missing = QStringLiteral("/api/images/missing.png");
    // Both attempts reach the page, so the 404 left no entry behind.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const OvResult<QByteArray> bytes = QCoro::waitFor(ImageCache::fetchBytes(m_server, missing));
        QVERIFY(!bytes);
        QCOMPARE(bytes.error().kind, OvError::Kind::Status);
        QCOMPARE(bytes.error().text, QStringLiteral("HTTP 404"));
        QCOMPARE(m_page.asked.size(), attempt);
    }
    QCOMPARE(ImageCache::instance().byteEntries(), 0);

    // Nothing listening: a failure, not stored, and asked again next time.
    const OrvaneServer gone(QStringLiteral("Gone"), QStringLiteral("127.0.0.1"), DevboxProcess::unusedPort());
    const OvResult<QByteArray> dropped = QCoro::waitFor(ImageCache::fetchBytes(gone, tile(1)));
    // The failed connection is reported with the status text HTTP 599.
    QCOMPARE(dropped.error().text, QStringLiteral("HTTP 599"));
    QCOMPARE(ImageCache::instance().byteEntries(), 0);
}

void TestImageCache::headerCacheKeepsEveryAppliance()
{
    ImageCache &cache = ImageCache::instance();
    // The key on every port but the plain one.
    const OvHttp::Headers withKey{{"X-OV-Zavudo-Key", ORVANE_TEST_ACCESS_KEY}};
    // 300 ports on one host give 300 distinct ids; port 80 gets empty headers, every other port
    // the key.
    for (int port = 1; port <= 300; ++port) {
        const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("10.0.0.1"), port);
        QCOMPARE(cache.headersFor(server), port == 80 ? OvHttp::Headers() : withKey);
    }
    QCOMPARE(cache.headerEntries(), 300);
    const OrvaneServer plain(QStringLiteral("Edge"), QStringLiteral("10.0.0.1"), 80);
    // Port 80's empty headers are still stored, so hasHeadersFor is true.
    QVERIFY(cache.hasHeadersFor(plain.id()));
    QVERIFY(cache.headersFor(plain).isEmpty());
    // Kept by id: what was stored for an appliance is what its images are requested with.
    cache.putHeaders(plain.id(), {{"X-Seen", "1"}});
    QCOMPARE(cache.headersFor(plain), OvHttp::Headers({{"X-Seen", "1"}}));
}

QTEST_GUILESS_MAIN(TestImageCache)
#include "test_image_cache.moc"

#include "DevboxProcess.h"
#include "PageStandIn.h"
#include "services/ImageCache.h"
#include "services/images/ImageLoader.h"
#include "services/web/PageFetchRoute.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <QCoroTask>

#include <memory>

namespace {
using Results = QHash<QString, OvResult<QImage>>;

QString image(const QString &name)
{
    return QStringLiteral("/api/images/%1.png").arg(name);
}

// A grid's tile asking for its image: the result is noted only if the load comes back.
QCoro::Task<> loadInto(OrvaneServer server, QString path, QSize size, QObject *owner, std::shared_ptr<Results> into)
{
    OvResult<QImage> loaded = co_await ImageLoader::instance().load(server, path, size, owner);
    into->insert(path, std::move(loaded));
}

// What the decode hook saw, from the decoding threads.
struct DecodeLog {
    QMutex mutex;
    QList<QThread *> threads;
    QStringList images;

    void note(const QString &key)
    {
        const QMutexLocker lock(&mutex);
        threads << QThread::currentThread();
        images << key;
    }
    int decodesOf(const QString &key)
    {
        const QMutexLocker lock(&mutex);
        return int(images.count(key));
    }
};
} // namespace

// The image loader against the devbox: decoding off the UI thread at the size shown, the decoded
// cache's budget, and the page's requests held to a few at a time.
class TestImageLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void decodesOffTheUiThreadAtTheSizeShown_data();
    void decodesOffTheUiThreadAtTheSizeShown();
    void failuresAreNotKept_data();
    void failuresAreNotKept();
    void decodedCacheIsLeastRecentlyUsedWithinItsBudget();
    void hundredsOfTilesStayWithinTheBudget();
    void pageRequestsAreFewNewestFirstAndDroppedForGoneTiles();

private:
    std::unique_ptr<DevboxProcess> m_devbox;
    OrvaneServer m_server;
    std::shared_ptr<DecodeLog> m_decodes;
};

void TestImageLoader::init()
{
    ImageCache::instance().clear();
    ImageLoader::instance().decodedCache().clear();
    m_decodes = std::make_shared<DecodeLog>();
    const std::shared_ptr<DecodeLog> decodes = m_decodes;
    ImageLoader::instance().setDecodeHook([decodes](const QString &key) { decodes->note(key); });
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start({}, 0, false, &error), qPrintable(error));
    m_server = OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox->port());
}

void TestImageLoader::cleanup()
{
    PageFetchRoute::install({}).release();
    m_devbox.reset();
    ImageLoader::instance().setDecodeHook({});
    ImageLoader::instance().decodedCache().setBudgetBytes(DecodedImageCache::kDefaultBudgetBytes);
    ImageLoader::instance().decodedCache().clear();
    ImageCache::instance().clear();
}

void TestImageLoader::decodesOffTheUiThreadAtTheSizeShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<bool>("throughThePage");
    QTest::addColumn<QSize>("decoded");
    // photo-N is 256 x 192: the smallest size that covers the box, aspect kept.
    QTest::newRow("its own size") << "red" << QSize() << false << QSize(16, 12);
    QTest::newRow("never enlarged") << "red" << QSize(64, 64) << false << QSize(16, 12);
    QTest::newRow("square tile") << "photo-1" << QSize(64, 64) << false << QSize(86, 64);
    QTest::newRow("wide box") << "photo-2" << QSize(128, 32) << false << QSize(128, 96);
    QTest::newRow("tall box") << "photo-3" << QSize(32, 100) << false << QSize(134, 100);
    QTest::newRow("through the page") << "photo-4" << QSize(64, 64) << true << QSize(86, 64);
}

void TestImageLoader::decodesOffTheUiThreadAtTheSizeShown()
{
    QFETCH(QString, name);
    QFETCH(QSize, box);
    QFETCH(bool, throughThePage);
    QFETCH(QSize, decoded);
    PageStandIn page;
    PageFetchRoute::Handle route;
    if (throughThePage)
        route = PageFetchRoute::install(page.function());
    ImageLoader &loader = ImageLoader::instance();
    QObject tile;
    const OvResult<QImage> loaded = QCoro::waitFor(loader.load(m_server, image(name), box, &tile));
    QVERIFY2(loaded, qPrintable(loaded.error().text));
    QCOMPARE(loaded->size(), decoded);
    QCOMPARE(page.asked.size(), throughThePage ? 1 : 0);

    const QString key = ImageCache::key(m_server, image(name));
    QCOMPARE(m_decodes->decodesOf(key), 1);
    QVERIFY(m_decodes->threads.first() != QCoreApplication::instance()->thread());

    // Kept by image and size: the same box again is at hand without a request or a decode; another
    // box is another decode (of the same bytes when they came through the page).
    QCOMPARE(loader.cached(m_server, image(name), box).value_or(QImage()).size(), decoded);
    QVERIFY(QCoro::waitFor(loader.load(m_server, image(name), box, &tile)));
    QCOMPARE(m_decodes->decodesOf(key), 1);
    QVERIFY(!loader.cached(m_server, image(name), QSize(8, 8)));
    const OvResult<QImage> small = QCoro::waitFor(loader.load(m_server, image(name), QSize(8, 8), &tile));
    QVERIFY(small);
    QCOMPARE(m_decodes->decodesOf(key), 2);
    QCOMPARE(page.asked.size(), throughThePage ? 1 : 0);
    QCOMPARE(loader.routeInFlight(), 0);
}

void TestImageLoader::failuresAreNotKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("throughThePage");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests"); // after two attempts
    QTest::newRow("declares 100000 x 100000") << "huge" << false << "The image is too large to show" << 2;
    QTest::newRow("not an image") << "corrupt" << false << "The image could not be read" << 2;
    QTest::newRow("missing") << "nothing-here" << false << "HTTP 404" << 2;
    // The page's answer was kept by the byte cache; the decoding is tried again.
    QTest::newRow("not an image, through the page") << "corrupt" << true << "The image could not be read" << 1;
    QTest::newRow("missing, through the page") << "nothing-here" << true << "HTTP 404" << 2;
}

void TestImageLoader::failuresAreNotKept()
{
    QFETCH(QString, name);
    QFETCH(bool, throughThePage);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    PageStandIn page;
    PageFetchRoute::Handle route;
    if (throughThePage)
        route = PageFetchRoute::install(page.function());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const OvResult<QImage> loaded =
            QCoro::waitFor(ImageLoader::instance().load(m_server, image(name), QSize(64, 64), nullptr));
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().text, failure);
    }
    QTRY_COMPARE(m_devbox->requestsFor(image(name)).size(), requests);
    QCOMPARE(ImageLoader::instance().decodedCache().entries(), 0);
    QCOMPARE(ImageLoader::instance().routeInFlight(), 0);
}

void TestImageLoader::decodedCacheIsLeastRecentlyUsedWithinItsBudget()
{
    DecodedImageCache cache;
    const QImage kib(16, 16, QImage::Format_ARGB32); // 1 KiB
    cache.setBudgetBytes(3 * 1024);
    cache.insert(QStringLiteral("a"), QSize(), kib);
    cache.insert(QStringLiteral("b"), QSize(), kib);
    cache.insert(QStringLiteral("a"), QSize(64, 64), kib); // another size, another entry
    QCOMPARE(cache.entries(), 3);
    QCOMPARE(cache.bytes(), 3 * 1024);
    // Looked at, so the youngest: "b" is the least recently used.
    QVERIFY(cache.find(QStringLiteral("a"), QSize()));
    cache.insert(QStringLiteral("c"), QSize(), kib);
    QCOMPARE(cache.entries(), 3);
    QVERIFY(!cache.find(QStringLiteral("b"), QSize()));
    QVERIFY(cache.find(QStringLiteral("a"), QSize()));
    QVERIFY(cache.find(QStringLiteral("c"), QSize()));
    // Larger than the whole budget: not kept, and nothing pushed out for it.
    cache.insert(QStringLiteral("d"), QSize(), QImage(32, 32, QImage::Format_ARGB32));
    QVERIFY(!cache.find(QStringLiteral("d"), QSize()));
    QCOMPARE(cache.entries(), 3);
    // A smaller budget evicts at once, the least recently used first.
    cache.setBudgetBytes(1024);
    QCOMPARE(cache.entries(), 1);
    QVERIFY(cache.find(QStringLiteral("c"), QSize()));
    QCOMPARE(cache.bytes(), 1024);
}

void TestImageLoader::hundredsOfTilesStayWithinTheBudget()
{
    constexpr int kTiles = 300;
    constexpr int kScreenful = 30;
    const QSize tileBox(64, 64);
    const qint64 tileBytes = 86 * 64 * 4; // decoded at the tile's size, not the photo's 256 x 192
    const qint64 budget = 2 * 1024 * 1024; // about 95 tiles of 300
    DecodedImageCache &decoded = ImageLoader::instance().decodedCache();
    decoded.setBudgetBytes(budget);
    auto results = std::make_shared<Results>();
    for (int first = 0; first < kTiles; first += kScreenful) {
        // A screenful of tiles, alive while they load; then the grid scrolls on.
        QObject screen;
        for (int n = first; n < first + kScreenful; ++n)
            loadInto(m_server, image(QStringLiteral("photo-%1").arg(n)), tileBox, &screen, results);
        QTRY_COMPARE_WITH_TIMEOUT(results->size(), first + kScreenful, 30000);
        QVERIFY2(decoded.bytes() <= budget, qPrintable(QString::number(decoded.bytes())));
    }
    for (const OvResult<QImage> &tile : std::as_const(*results)) {
        QVERIFY2(tile, qPrintable(tile.error().text));
        QCOMPARE(tile->sizeInBytes(), tileBytes);
    }
    QCOMPARE(decoded.entries(), int(budget / tileBytes));
    QCOMPARE(decoded.bytes(), decoded.entries() * tileBytes);

    // The last tile is still decoded; the first was pushed out, and is decoded again when it comes back.
    ImageLoader &loader = ImageLoader::instance();
    QVERIFY(loader.cached(m_server, image(QStringLiteral("photo-%1").arg(kTiles - 1)), tileBox));
    const QString first = image(QStringLiteral("photo-0"));
    QVERIFY(!loader.cached(m_server, first, tileBox));
    QCOMPARE(m_decodes->decodesOf(ImageCache::key(m_server, first)), 1);
    QObject tile;
    QVERIFY(QCoro::waitFor(loader.load(m_server, first, tileBox, &tile)));
    QCOMPARE(m_decodes->decodesOf(ImageCache::key(m_server, first)), 2);
    QVERIFY(decoded.bytes() <= budget);
}

void TestImageLoader::pageRequestsAreFewNewestFirstAndDroppedForGoneTiles()
{
    PageStandIn page;
    page.hold = true;
    const PageFetchRoute::Handle route = PageFetchRoute::install(page.function());
    ImageLoader &loader = ImageLoader::instance();
    constexpr int kTiles = 20;
    auto results = std::make_shared<Results>();
    std::vector<std::unique_ptr<QObject>> tiles;
    for (int n = 0; n < kTiles; ++n) {
        tiles.push_back(std::make_unique<QObject>());
        loadInto(m_server, image(QStringLiteral("tile-%1").arg(n)), QSize(), tiles.back().get(), results);
    }
    QCOMPARE(loader.routeInFlight(), ImageLoader::kRouteRequests);
    QCOMPARE(loader.routeWaiting(), kTiles - ImageLoader::kRouteRequests);
    QCOMPARE(page.asked.size(), ImageLoader::kRouteRequests);

    // Scrolled past while waiting: never asked. Scrolled past while asked: the answer is dropped.
    for (int n : {10, 11, 12, 13})
        tiles[n].reset();
    QCOMPARE(loader.routeWaiting(), kTiles - ImageLoader::kRouteRequests - 4);
    tiles[2].reset();

    while (loader.routeInFlight() > 0) {
        QVERIFY(loader.routeInFlight() <= ImageLoader::kRouteRequests);
        const int asked = int(page.asked.size());
        page.letGo();
        QTRY_COMPARE(page.answered, asked);
        // The places freed go to the waiting tiles, or nothing is left.
        QTRY_VERIFY(loader.routeInFlight() == 0 || page.asked.size() > asked);
    }
    QCOMPARE(loader.routeWaiting(), 0);
    QStringList expected;
    for (int n : {0, 1, 2, 3, 4, 5, 19, 18, 17, 16, 15, 14, 9, 8, 7, 6})
        expected << image(QStringLiteral("tile-%1").arg(n));
    QCOMPARE(page.asked, expected);
    QCOMPARE(results->size(), kTiles - 5);
    QVERIFY(!results->contains(image(QStringLiteral("tile-2"))));
    QVERIFY(!ImageCache::instance().bytes(ImageCache::key(m_server, image(QStringLiteral("tile-2")))));
    for (const OvResult<QImage> &tile : std::as_const(*results))
        QVERIFY2(tile, qPrintable(tile.error().text));
    QCOMPARE(ImageCache::instance().byteEntries(), kTiles - 5);
}

QTEST_GUILESS_MAIN(TestImageLoader)
#include "test_image_loader.moc"

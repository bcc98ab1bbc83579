/*
 * Checks the OvImage element against a devbox server that is started fresh for each test. It
 * covers direct fetches, which carry either the access key header or whatever headers ImageCache
 * keeps for the server, and fetches routed through a PageStandIn installed as the PageFetchRoute.
 * It also covers the loading ring, the broken-image icon and fallback builders, the byte cache's
 * eviction, and the refusal of images that cannot be shown. init clears both the byte cache and
 * the decoded-image cache before starting the devbox, and cleanup removes the route and clears
 * them again, so no test sees another's images. Each element sits at a fixed 160 x 120 rect on a
 * black backdrop, so grabs can be judged by colour and brightness.
 */
#include "DevboxProcess.h"
#include "PageStandIn.h"
#include "services/Http.h"
#include "services/ImageCache.h"
#include "services/images/ImageLoader.h"
#include "services/web/PageFetchRoute.h"
#include "ui/OvImage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <memory>

namespace {
// A black backdrop, as on the screens, so that what the element draws can be seen in a grab.
std::unique_ptr<QWidget> backdrop()
{
    auto window = std::make_unique<QWidget>();
    window->setStyleSheet(QStringLiteral("background: black;"));
    window->setAutoFillBackground(true);
    window->resize(200, 200);
    return window;
}

// The element is a child of the window, which deletes it with itself. The fixed rect at (20, 20)
// is what the pixel checks measure; for example, Contain scales the 16 x 12 red source by exactly
// 10 on each axis.
OvImage *imageIn(QWidget *window, const OrvaneServer &server, const QString &path, OvImageOptions options = {})
{
    auto *image = new OvImage(server, path, std::move(options), window);
    image->setGeometry(20, 20, 160, 120);
    image->show();
    return image;
}

void saveGrab(QWidget *widget, const QString &name)
{
    // The grab folder comes from a build-time macro. It is created first because saving a pixmap
    // does not create missing folders.
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
    widget->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/%1.png").arg(name));
}

// The brightest grey in the middle of a grab: the broken-image icon is white at 30 % on black.
int brightestInTheMiddle(QWidget *widget)
{
    const QImage grab = widget->grab().toImage();
    // This is the middle third on each axis, with inclusive bounds in the loops below. For a 160 x
    // 120 grab it starts at (53, 40) and is 53 x 40 pixels, which is where the icon is drawn.
    const QRect middle(grab.width() / 3, grab.height() / 3, grab.width() / 3, grab.height() / 3);
    int brightest = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x)
            brightest = std::max(brightest, qGray(grab.pixel(x, y)));
    }
    // An all-black middle gives 0.
    return brightest;
}

int liveReplies()
{
    // Replies stay children of the shared access manager until they are destroyed, so this counts
    // requests whose reply objects still exist.
    return int(http::network().findChildren<QNetworkReply *>().size());
}
} // namespace

// The authenticated image element: direct and through the page, its caches, loading and failure.
class TestOvImage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void directImageIsDecoded();
    void directModeUsesTheHeaderCache();
    void previousImageStaysWhileTheNextLoadsDirectly();
    void routeImageWithRingWhileLoading();
    void route404ShowsTheBrokenImageIcon();
    void fallbackBuilderTakesThePlaceOfTheIcon();
    void hundredFiftyFirstImageEvictsTheFirst();
    void hostileImagesAreRefused_data();
    void hostileImagesAreRefused();
    void destroyedWhileLoadingAbortsTheRequest();

private:
    // Held by pointer so that init can start a new process for each test and cleanup can stop it.
    std::unique_ptr<DevboxProcess> m_devbox;
    // Rebuilt in init, because each new devbox may listen on a different port.
    OrvaneServer m_server;
};

void TestOvImage::init()
{
    // Cleared here as well as in cleanup, so the first test also starts with both caches empty.
    ImageCache::instance().clear();
    ImageLoader::instance().decodedCache().clear();
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start({}, 0, false, &error), qPrintable(error));
    m_server = OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox->port());
}

void TestOvImage::cleanup()
{
    // An empty function replaces whatever page route a test installed, so the next test does not
    // fetch through it.
    PageFetchRoute::install({}).release();
    m_devbox.reset();
    ImageCache::instance().clear();
    ImageLoader::instance().decodedCache().clear();
}

void TestOvImage::directImageIsDecoded()
{
    auto window = backdrop();
    OvImage *image = imageIn(window.get(), m_server, QStringLiteral("/api/images/red.png"),
                             {.fit = OvImageFit::Contain, .quality = OvImageQuality::None});
    window->show();
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
    // image() is the decoded source at its own size, not at the element's 160 x 120.
    QCOMPARE(image->image().size(), QSize(16, 12));
    QCOMPARE(image->image().pixelColor(5, 5), QColor(Qt::red));
    // Contain: 160 x 120 exactly, every pixel red.
    const QImage grab = image->grab().toImage();
    // A pixel in from each corner: with no bars at the edges, both must be red.
    QCOMPARE(grab.pixelColor(1, 1), QColor(Qt::red));
    QCOMPARE(grab.pixelColor(grab.width() - 2, grab.height() - 2), QColor(Qt::red));
    saveGrab(window.get(), QStringLiteral("ov_image_direct"));

    // Sent directly, with the key: the appliance on another port than 80 wants it.
    QTRY_COMPARE(m_devbox->requestsFor(QStringLiteral("/api/images/red.png")).size(), 1);
    QVERIFY(DevboxProcess::headerPresent(m_devbox->requestsFor(QStringLiteral("/api/images/red.png")).first(),
                                         QStringLiteral("X-OV-Zavudo-Key")));
}

void TestOvImage::directModeUsesTheHeaderCache()
{
    ImageCache &cache = ImageCache::instance();
    auto window = backdrop();
    OvImage *first = imageIn(window.get(), m_server, QStringLiteral("/api/images/green.png"));
    // Checked before the load finishes: creating the element has already stored headers under the
    // server's id.
    QVERIFY(cache.hasHeadersFor(m_server.id()));
    QTRY_COMPARE(first->state(), OvImage::State::Shown);

    // Whatever is kept for the appliance is what its next images go with: here, headers without the
    // key, which the appliance refuses.
    cache.putHeaders(m_server.id(), {{"X-Kept", "1"}});
    OvImage *second = imageIn(window.get(), m_server, QStringLiteral("/api/images/blue.png"));
    QTRY_COMPARE(second->state(), OvImage::State::Failed);
    // The refusal surfaces as the failure text, taken from the HTTP status.
    QCOMPARE(second->failure().text, QStringLiteral("HTTP 401"));
    QTRY_COMPARE(m_devbox->requestsFor(QStringLiteral("/api/images/blue.png")).size(), 1);
    const QJsonObject sent = m_devbox->requestsFor(QStringLiteral("/api/images/blue.png")).first();
    QVERIFY(DevboxProcess::headerPresent(sent, QStringLiteral("X-Kept")));
    QVERIFY(!DevboxProcess::headerPresent(sent, QStringLiteral("X-OV-Zavudo-Key")));
    // putHeaders replaced the entry for the same server id, so there is still only one.
    QCOMPARE(cache.headerEntries(), 1);
}

void TestOvImage::previousImageStaysWhileTheNextLoadsDirectly()
{
    // A second devbox, local to this test, holds back only the blue image for 1500 ms. m_devbox is
    // left as it is.
    DevboxProcess slow;
    QString error;
    QVERIFY2(slow.start({QStringLiteral("--delay"), QStringLiteral("/api/images/blue.png=1500")}, 0, false, &error),
             qPrintable(error));
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), slow.port());
    auto window = backdrop();
    OvImage *image = imageIn(window.get(), server, QStringLiteral("/api/images/red.png"), {.showLoading = true});
    window->show();
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
    QVERIFY(!image->loadingRingVisible());

    // setSource acts at once: the state is Loading and the ring shows before any event is
    // processed, while image() still returns the red picture.
    image->setSource(server, QStringLiteral("/api/images/blue.png"));
    QCOMPARE(image->state(), OvImage::State::Loading);
    QVERIFY(image->loadingRingVisible());
    QCOMPARE(image->image().pixelColor(0, 0), QColor(Qt::red));
    saveGrab(window.get(), QStringLiteral("ov_image_direct_loading"));
    // The wider timeout leaves room for the 1500 ms delay beyond QTRY's default wait.
    QTRY_COMPARE_WITH_TIMEOUT(image->state(), OvImage::State::Shown, 10000);
    QCOMPARE(image->image().pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(!image->loadingRingVisible());
}

void TestOvImage::routeImageWithRingWhileLoading()
{
    PageStandIn page;
    page.hold = true;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(page.function());
    auto window = backdrop();
    OvImage *withRing = imageIn(window.get(), m_server, QStringLiteral("/api/images/white.png"), {.showLoading = true});
    OvImage *plain = imageIn(window.get(), m_server, QStringLiteral("/api/images/green.png"));
    // Moved below the first element, so both can be seen in the grab.
    plain->move(20, 150);
    window->show();
    // Checked without waiting: the page has not answered yet.
    QCOMPARE(withRing->state(), OvImage::State::Loading);
    QVERIFY(withRing->loadingRingVisible());
    QVERIFY(!plain->loadingRingVisible());
    // There was no earlier image, so while loading there is nothing to show.
    QVERIFY(withRing->image().isNull());
    saveGrab(window.get(), QStringLiteral("ov_image_route_loading"));

    page.letGo();
    QTRY_COMPARE(withRing->state(), OvImage::State::Shown);
    QTRY_COMPARE(plain->state(), OvImage::State::Shown);
    QVERIFY(!withRing->loadingRingVisible());
    QCOMPARE(withRing->image().pixelColor(0, 0), QColor(Qt::white));
    // The page is asked in the order the elements were created.
    QCOMPARE(page.asked,
             QStringList({QStringLiteral("/api/images/white.png"), QStringLiteral("/api/images/green.png")}));
    // The appliance heard only the page's two requests.
    QTRY_COMPARE(m_devbox->requests().size(), 2);
}

void TestOvImage::route404ShowsTheBrokenImageIcon()
{
    PageStandIn page;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(page.function());
    auto window = backdrop();
    OvImage *image = imageIn(window.get(), m_server, QStringLiteral("/api/images/nothing-here.png"));
    window->show();
    // Routed failures report the page's HTTP status as their text.
    QTRY_COMPARE(image->state(), OvImage::State::Failed);
    QCOMPARE(image->failure().text, QStringLiteral("HTTP 404"));
    QVERIFY(!image->fallbackWidget());
    // White at 30 % on black: a grey near 77, nothing brighter.
    const int grey = brightestInTheMiddle(image);
    // 30 % of 255 is about 77. The band from 60 to 90 allows for antialiasing and rounding.
    QVERIFY2(grey >= 60 && grey <= 90, qPrintable(QString::number(grey)));
    saveGrab(window.get(), QStringLiteral("ov_image_broken"));

    // Not remembered: shown again, asked again.
    OvImage *again = imageIn(window.get(), m_server, QStringLiteral("/api/images/nothing-here.png"));
    QTRY_COMPARE(again->state(), OvImage::State::Failed);
    // The failure was not cached: the second element asked the page again, making two requests.
    QCOMPARE(page.asked.size(), 2);
}

void TestOvImage::fallbackBuilderTakesThePlaceOfTheIcon()
{
    PageStandIn page;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(page.function());
    auto window = backdrop();
    int built = 0;
    OvImageOptions options;
    // The builder counts its calls through the captured reference, so the test can check that it
    // ran once.
    options.fallback = [&built](QWidget *parent) -> QWidget * {
        ++built;
        auto *label = new QLabel(QStringLiteral("No picture"), parent);
        label->setAccessibleName(label->text());
        return label;
    };
    OvImage *image = imageIn(window.get(), m_server, QStringLiteral("/api/images/missing.png"), options);
    window->show();
    QTRY_COMPARE(image->state(), OvImage::State::Failed);
    QCOMPARE(built, 1);
    QVERIFY(image->fallbackWidget());
    QCOMPARE(image->fallbackWidget()->accessibleName(), QStringLiteral("No picture"));
    // The fallback widget fills the whole element.
    QCOMPARE(image->fallbackWidget()->geometry(), image->rect());

    // A builder that gives nothing: the icon after all.
    OvImage *none = imageIn(window.get(), m_server, QStringLiteral("/api/images/missing.png"),
                            {.fallback = [](QWidget *) -> QWidget * { return nullptr; }});
    QTRY_COMPARE(none->state(), OvImage::State::Failed);
    QVERIFY(!none->fallbackWidget());
    // When the builder returns nullptr, the broken-image icon is drawn as it would be without a
    // builder.
    QVERIFY(brightestInTheMiddle(none) >= 60);

    // The next image in the same element replaces the fallback.
    image->setSource(m_server, QStringLiteral("/api/images/red.png"));
    // The fallback is removed at once on setSource, before the new image has loaded.
    QVERIFY(!image->fallbackWidget());
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
}

void TestOvImage::hundredFiftyFirstImageEvictsTheFirst()
{
    PageStandIn page;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(page.function());
    auto window = backdrop();
    OvImage *image = imageIn(window.get(), m_server, QStringLiteral("/api/images/tile-0.png"));
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
    const QColor firstColour = image->image().pixelColor(0, 0);
    // tile-0 plus tiles 1 to kByteEntries - 1 fill the byte cache exactly. The check below ties
    // that count to 150.
    for (int i = 1; i < ImageCache::kByteEntries; ++i) {
        image->setSource(m_server, QStringLiteral("/api/images/tile-%1.png").arg(i));
        QTRY_COMPARE(image->state(), OvImage::State::Shown);
    }
    QCOMPARE(page.asked.size(), 150);

    // Displayed again a moment before the 151st: from the cache, at once.
    image->setSource(m_server, QStringLiteral("/api/images/tile-0.png"));
    // Checked without waiting: the image is shown synchronously from a cache, and the page is not
    // asked again.
    QCOMPARE(image->state(), OvImage::State::Shown);
    QCOMPARE(image->image().pixelColor(0, 0), firstColour);
    QCOMPARE(page.asked.size(), 150);

    image->setSource(m_server, QStringLiteral("/api/images/tile-150.png"));
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
    QCOMPARE(page.asked.size(), 151);

    // The decoded images go too, so that what comes next is the byte cache's doing.
    ImageLoader::instance().decodedCache().clear();
    image->setSource(m_server, QStringLiteral("/api/images/tile-0.png"));
    // Loading right after setSource shows that neither cache still held tile-0.
    QCOMPARE(image->state(), OvImage::State::Loading);
    QTRY_COMPARE(image->state(), OvImage::State::Shown);
    QCOMPARE(page.asked.size(), 152);
    // The 152nd request to the page is the refetch of tile-0.
    QCOMPARE(page.asked.last(), QStringLiteral("/api/images/tile-0.png"));
}

void TestOvImage::hostileImagesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("declares 100000 x 100000") << "huge"
                                              << "The image is too large to show";
    QTest::newRow("not an image") << "corrupt"
                                  << "The image could not be read";
}

void TestOvImage::hostileImagesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, failure);
    auto window = backdrop();
    OvImage *image = imageIn(window.get(), m_server, QStringLiteral("/api/images/%1.png").arg(name));
    QTRY_COMPARE(image->state(), OvImage::State::Failed);
    // Both cases share the Unreadable kind; only the text tells them apart.
    QCOMPARE(image->failure().kind, OvError::Kind::Unreadable);
    QCOMPARE(image->failure().text, failure);
}

void TestOvImage::destroyedWhileLoadingAbortsTheRequest()
{
    DevboxProcess slow;
    QString error;
    // The delay keeps the direct request open for the whole time the element exists.
    QVERIFY2(slow.start({QStringLiteral("--delay"), QStringLiteral("/api/images/red.png=5000")}, 0, false, &error),
             qPrintable(error));
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), slow.port());
    auto window = backdrop();
    // A QPointer, so that the pointer reads null once the element is deleted.
    QPointer<OvImage> image = imageIn(window.get(), server, QStringLiteral("/api/images/red.png"));
    // The constructor starts the request at once, so exactly one reply exists before any event
    // runs.
    QCOMPARE(liveReplies(), 1);
    delete image;
    // The reply goes away once the element that owned the request is deleted.
    QTRY_COMPARE(liveReplies(), 0);

    // And through the page: the page's answer, when it comes, finds nothing to touch.
    PageStandIn page;
    page.hold = true;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(page.function());
    image = imageIn(window.get(), m_server, QStringLiteral("/api/images/green.png"));
    // Through the page, the request is also made synchronously when the element is created.
    QCOMPARE(page.asked.size(), 1);
    delete image;
    page.letGo();
    QTRY_COMPARE(page.answered, 1);
    // Not stored: the display that asked was gone before the answer came.
    QTest::qWait(0);
    QCOMPARE(ImageCache::instance().byteEntries(), 0);
}

QTEST_MAIN(TestOvImage)
#include "test_ov_image.moc"

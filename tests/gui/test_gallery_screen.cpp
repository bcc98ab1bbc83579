/*
 * Tests the Photos screen from end to end against a devbox process that serves a seeded gallery,
 * with a manual clock installed for each test. The tests push GalleryScreen onto a Navigator over
 * a plain widget and wait for its first page. They then act through the grid, its scroll bar and
 * the viewer's buttons and keys, and check the screen's paging, tiles, count label and snack
 * messages against the requests the devbox recorded. Faults set on the devbox's endpoints replace
 * its answers. A PageStandIn route or the Desktop bus helper takes over the page fetch or the file
 * hand-off where a test must see or hold those calls. cleanup undoes init and the image loader's
 * global settings, so nothing carries from one row to the next.
 */
#include "DevboxProcess.h"
#include "DialogFinders.h"
#include "JsonLinesProcess.h"
#include "PageStandIn.h"
#include "Platform.h"
#include "PrivateSystemBus.h"
#include "linux/DesktopFileHandOff.h"
#include "screens/gallery/GalleryScreen.h"
#include "screens/gallery/GalleryViewer.h"
#include "screens/gallery/ZoomView.h"
#include "services/ManualClock.h"
#include "services/OvHttp.h"
#include "services/ReplyReader.h"
#include "services/images/ImageLoader.h"
#include "services/web/PageFetchRoute.h"
#include "ui/ClampedLabel.h"
#include "ui/ConfirmDialog.h"
#include "ui/ElidedLabel.h"
#include "ui/Navigator.h"
#include "ui/OvImage.h"
#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrlQuery>

#include <QCoroSignal>
#include <QCoroTask>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Endpoint paths that the devbox records requests for and accepts faults on; offsetsAsked and the
// fault-setting tests match on these exact strings.
const QString kGallery = QStringLiteral("/api/gallery");
const QString kFavorite = QStringLiteral("/api/gallery/favorite");
const QString kDelete = QStringLiteral("/api/gallery/delete");
// The message the screen shows when the first page brings no images, whether the list is empty or
// null with a total of 0.
const QString kEmptyText = QStringLiteral("No images yet \u2014 generate some!");

// Builds a fault in the shape setFault takes: the devbox answers the endpoint with this HTTP
// status instead of its own answer.
QJsonObject status(int code)
{
    return {{"mode", "status"}, {"status", code}};
}

// A fault that answers with this text as the body, so that malformed or unusual JSON can be served
// on purpose.
QJsonObject body(const QByteArray &json)
{
    return {{"mode", "body"}, {"body", QString::fromUtf8(json)}};
}

// The fault the rows call "the sign-in page": the endpoint answers with a page instead of its
// JSON.
QJsonObject signInPage()
{
    return {{"mode", "page"}};
}

// A fault that holds the endpoint's answer back; deleteAnsweredAfterTheViewerClosed lets it
// through again with clearFault.
QJsonObject stall()
{
    return {{"mode", "stall"}};
}

// The devbox's seeded gallery (devbox/GallerySeeds.cpp): twelve images of awkward shapes, then
// generated ones named by their place in the list.
QString seedPath(int index)
{
    // The twelve hand-made paths in seed order. Later tests rely on their places: index 0 is the
    // favourite cat, index 2 holds a backslash and colons, and index 3 ends in a slash.
    static const QStringList handMade{"outputs/images/cat.png",
                                      "outputs/images/markup.png",
                                      "outputs/images/C:\\renders\\harbour:dawn.png",
                                      "outputs/images/album/",
                                      "outputs/images/no-name.png",
                                      "outputs/images/nulls.png",
                                      "outputs/images/favourite-text.png",
                                      "outputs/images/favourite-number.png",
                                      "outputs/images/long.png",
                                      "outputs/images/landscape.png",
                                      "outputs/images/portrait.png",
                                      "outputs/images/empty-meta.png"};
    // Past the hand-made ones the name comes from the place in the list, counted from 1 and padded
    // to five digits: index 12 gives "outputs/images/gen-00013.png".
    if (index < handMade.size())
        return handMade[index];
    return QStringLiteral("outputs/images/gen-%1.png").arg(index + 1, 5, 10, QLatin1Char('0'));
}

// A half-open range of seed paths: seedPaths(5, 65) is the sixty paths that follow the first five,
// which is the first page once those five are deleted.
QStringList seedPaths(int from, int to)
{
    QStringList paths;
    for (int i = from; i < to; ++i)
        paths << seedPath(i);
    return paths;
}

// Texts of every label named snackText under root, in findChildren order; an empty list means no
// snack message is up anywhere below that widget.
QStringList snacks(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(QStringLiteral("snackText")))
        texts << label->text();
    return texts;
}

// Text of the named label, or "(no name)" when there is no such label, so that a missing label
// fails a QCOMPARE with readable text instead of dereferencing null.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
}

// Saves a screenshot of the widget as name.png in the grab folder the build names, creating the
// folder first if needed.
void saveGrab(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
    widget->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/%1.png").arg(name));
}

// Hex SHA-256 of the bytes, in the same form as the digest the portal service records for the file
// it received.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The desktop's portal and file manager as stand-ins on a bus of the test's own
// (tests/support/desktop_hand_off.py), registered as the program's file hand-off.
class Desktop {
public:
    // Starts the private bus, then the hand-off services on it, and stops at the first failure
    // with its reason in error. Only after both are up does it register a factory named
    // "test-desktop", so that any file hand-off the program makes from then on goes over this bus.
    bool start(const QStringList &options, QString *error)
    {
        if (!m_bus.start({}, error)
            || !m_services.start(
                QStringList{QStringLiteral(ORVANE_DESKTOP_HAND_OFF_PATH), QStringLiteral("--address"), m_bus.address()}
                    + options,
                error))
            return false;
        // The connection is copied into the factory by value, so every DesktopFileHandOff built
        // later talks to this test bus with an empty URL opener and a five-second call limit.
        const QDBusConnection bus = m_bus.connection();
        platform::registerFileHandOff(QStringLiteral("test-desktop"), [bus] {
            return std::make_unique<platform::DesktopFileHandOff>(bus, platform::DesktopFileHandOff::UrlOpener(),
                                                                  5000ms);
        });
        return true;
    }
    // Clears the registration when the helper goes, so that the program cannot be left holding a
    // factory for a bus that no longer exists.
    ~Desktop() { platform::resetRegistrations(); }

    // The calls the stand-ins recorded, once there is at least one.
    QList<QJsonObject> calls()
    {
        (void)QTest::qWaitFor([this] { return !m_services.records().isEmpty(); }, 15000);
        // Waits up to 15 s for the first record and then returns whatever is there, which may be
        // empty; callers compare the size, so a silent service fails the test instead of hanging
        // it.
        return m_services.records();
    }

private:
    // Members are destroyed in reverse order of declaration, so the service process is stopped
    // before the bus it is connected to.
    PrivateSystemBus m_bus;
    JsonLinesProcess m_services;
};

} // namespace

// One Photos screen per test row. The devbox, the navigator and the clock live in members so that
// cleanup can take them down in a fixed order, even after a failed check has returned early from
// the test.
class TestGalleryScreen : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pagesUntilTheTotal_data();
    void pagesUntilTheTotal();
    void aNextPageThatBringsNothing_data();
    void aNextPageThatBringsNothing();
    void aPageThatFitsLeadsToTheNext_data();
    void aPageThatFitsLeadsToTheNext();
    void refreshDuringANextPage();
    void firstPageMessages_data();
    void firstPageMessages();
    void aTileOpensTheViewer_data();
    void aTileOpensTheViewer();
    void theViewerSteps();
    void favourite_data();
    void favourite();
    void deleteFromTheViewer_data();
    void deleteFromTheViewer();
    void deleteAnsweredAfterTheViewerClosed();
    void share_data();
    void share();
    void decodedImagesStayWithinTheBudget();
    void anotherHostFailsWithoutAskingThePage();

private:
    // A devbox with these options, and Photos pushed over a stand-in web shell in a window of that
    // size, its first page loaded. Null (with why in m_openError) when that did not happen.
    GalleryScreen *openPhotos(const QStringList &devboxOptions, QSize size = QSize(900, 700));
    // The appliance as the screen sees it: the devbox on the loopback host, at whatever port it
    // was started on.
    OrvaneServer server() const;
    QList<int> offsetsAsked() const;
    QStringList loadedPaths() const;
    QStringList tilePaths() const;
    int tileOf(const QString &path) const;
    bool tileMarked(const QString &path) const;
    // Moves the grid to its end as laid out now; true when that moved it.
    bool scrollToEnd();
    // Scrolls to the end until no further page is asked for.
    bool scrollUntilNothingMoreIsAsked();
    // Waits until every tile in view shows its picture or its failure.
    bool visibleTilesSettled();
    TileImages::State tileState(const QString &url);
    GalleryViewer *openViewerAt(int row);
    QString countShown() const;

    // Recreated by openPhotos or by a test that builds the screen itself; cleanup resets it only
    // after the navigator is gone.
    std::unique_ptr<DevboxProcess> m_devbox;
    std::unique_ptr<Navigator> m_navigator;
    // A QPointer, so the helpers see null rather than a dangling pointer if the navigator destroys
    // the screen.
    QPointer<GalleryScreen> m_screen;
    std::unique_ptr<ManualClock> m_clock;
    // The reason openPhotos returned null, which tests pass to QVERIFY2 as the failure message.
    QString m_openError;
};

// Each test runs on a manual clock that starts at a fixed value; installing it makes the code that
// reads appclock see that clock instead of real time.
void TestGalleryScreen::init()
{
    m_clock = std::make_unique<ManualClock>(1'700'000'000'000);
    appclock::install(m_clock.get());
}

void TestGalleryScreen::cleanup()
{
    // The navigator goes first, taking the screen and whatever requests it has under way with it,
    // while the devbox they talk to is still running.
    m_navigator.reset();
    m_devbox.reset();
    // The clock is uninstalled before it is destroyed, so nothing reads a clock that no longer
    // exists.
    appclock::install(nullptr);
    m_clock.reset();
    // The image loader is a process-wide singleton: its decode hook, cache budget and cached
    // images are put back here because decodedImagesStayWithinTheBudget changes all three.
    ImageLoader::instance().setDecodeHook({});
    ImageLoader::instance().decodedCache().setBudgetBytes(DecodedImageCache::kDefaultBudgetBytes);
    ImageLoader::instance().decodedCache().clear();
}

OrvaneServer TestGalleryScreen::server() const
{
    return OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox->port());
}

GalleryScreen *TestGalleryScreen::openPhotos(const QStringList &devboxOptions, QSize size)
{
    m_devbox = std::make_unique<DevboxProcess>();
    // On failure the devbox has already written its reason into m_openError, and the caller prints
    // it.
    if (!m_devbox->start(devboxOptions, 0, false, &m_openError))
        return nullptr;
    m_navigator = std::make_unique<Navigator>();
    m_navigator->resize(size);
    // What Photos is opened from: the screen a wrong "close the topmost page" would uncover.
    auto *shell = new QWidget;
    shell->setObjectName(QStringLiteral("shell"));
    m_navigator->push(shell);
    m_navigator->show();
    if (!QTest::qWaitForWindowExposed(m_navigator.get())) {
        m_openError = QStringLiteral("the window did not show");
        return nullptr;
    }
    // The screen is pushed only after the window is exposed, so the first page is asked for in a
    // window that has its real size.
    m_screen = new GalleryScreen(server());
    m_navigator->push(m_screen);
    // Waits until the first page is finished; m_screen is checked first because the QPointer
    // becomes null if the screen is destroyed meanwhile.
    if (!QTest::qWaitFor([this] { return m_screen && !m_screen->paging().loading(); }, 15000)) {
        m_openError = QStringLiteral("the first page did not come");
        return nullptr;
    }
    return m_screen;
}

// The offset query value of each gallery request, in the order the devbox received them. A request
// without an offset reads as 0, since toInt of an empty string is 0.
QList<int> TestGalleryScreen::offsetsAsked() const
{
    QList<int> offsets;
    for (const QJsonObject &request : m_devbox->requestsFor(kGallery))
        offsets << request.value(QStringLiteral("query")).toObject().value(QStringLiteral("offset")).toString().toInt();
    return offsets;
}

// The images the paging holds; tilePaths reads the grid's model instead, and tests compare both to
// show the model follows the paging.
QStringList TestGalleryScreen::loadedPaths() const
{
    QStringList paths;
    for (const GalleryImage &image : m_screen->paging().images())
        paths << image.path;
    return paths;
}

QStringList TestGalleryScreen::tilePaths() const
{
    QStringList paths;
    QAbstractItemModel *tiles = m_screen->grid()->model();
    for (int row = 0; row < tiles->rowCount(); ++row)
        paths << tiles->index(row, 0).data(ThumbnailModel::KeyRole).toString();
    return paths;
}

// -1 when the path has no tile. tileMarked then asks for an invalid index, whose data is an empty
// QVariant, and so reads as not marked.
int TestGalleryScreen::tileOf(const QString &path) const
{
    return int(tilePaths().indexOf(path));
}

bool TestGalleryScreen::tileMarked(const QString &path) const
{
    QAbstractItemModel *tiles = m_screen->grid()->model();
    return tiles->index(tileOf(path), 0).data(ThumbnailModel::FavoriteRole).toBool();
}

// Empty when the count label is missing or hidden, which is how tests state that a message is
// shown in place of the grid.
QString TestGalleryScreen::countShown() const
{
    auto *count = m_screen->findChild<QLabel *>(QStringLiteral("count"));
    return count && count->isVisibleTo(m_screen) ? count->text() : QString();
}

bool TestGalleryScreen::scrollToEnd()
{
    ThumbnailGrid *grid = m_screen->grid();
    // The view lays out tiles that just came a moment later; now, so that its end is where it ends.
    grid->doItemsLayout();
    QScrollBar *bar = grid->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(bar->maximum());
    // False when the bar was already at its maximum or there is nothing to scroll, which
    // aNextPageThatBringsNothing uses to catch a grid that never grew.
    return bar->value() != before;
}

bool TestGalleryScreen::scrollUntilNothingMoreIsAsked()
{
    // At most 50 rounds. Each round either finds nothing under way, which is success, or waits up
    // to 15 s for the page to land before scrolling again; 130 images need two rounds beyond the
    // first page.
    for (int round = 0; round < 50; ++round) {
        scrollToEnd();
        // The check runs as the view moves: a page is under way now, or none will be.
        if (!m_screen->paging().loadingMore())
            return true;
        if (!QTest::qWaitFor([this] { return !m_screen->paging().loadingMore(); }, 15000))
            return false;
    }
    return false;
}

TileImages::State TestGalleryScreen::tileState(const QString &url)
{
    ThumbnailGrid *grid = m_screen->grid();
    // The painter works in device pixels, so the tile's logical size is scaled by the viewport's
    // ratio and rounded up: a 101 px tile at a ratio of 1.5 gives 151.5, which becomes 152.
    const qreal ratio = grid->viewport()->devicePixelRatioF();
    const QSize size = grid->tileSize();
    // The size the tile's painter asks for.
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    // A lookup at any other size would name a different cached image and report it as not yet
    // loaded.
    return m_screen->findChild<TileImages *>()->look(url, pixels).state;
}

bool TestGalleryScreen::visibleTilesSettled()
{
    ThumbnailGrid *grid = m_screen->grid();
    // The visible rows are read again on every poll, because new pages or layout can change which
    // tiles are in view; the wait gives up after 30 s.
    return QTest::qWaitFor(
        [&] {
            for (int row : grid->visibleRows()) {
                const QString url = grid->model()->index(row, 0).data(ThumbnailModel::ImageRole).toString();
                if (tileState(url) == TileImages::State::Loading)
                    return false;
            }
            return true;
        },
        30000);
}

// Null when the screen did not open a viewer for that row.
GalleryViewer *TestGalleryScreen::openViewerAt(int row)
{
    m_screen->openViewer(row);
    return m_screen->viewer();
}

// 60 at a time while the grid nears its end, until the images reach the total; without a total the
// first page's count is the total.
void TestGalleryScreen::pagesUntilTheTotal_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("totalMode");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("count");
    // The 130-image row asks at offsets 0, 60 and 120, the last page bringing the remaining 10.
    QTest::newRow("60 + 60 + 10 of 130") << 130 << "count" << QList<int>{0, 60, 120} << 130 << "(130)";
    QTest::newRow("25 without a total") << 25 << "absent" << QList<int>{0} << 25 << "(25)";
    QTest::newRow("25 with a null total") << 25 << "null" << QList<int>{0} << 25 << "(25)";
    // Without a total, the first page's 60 images are taken as all of them, so scrolling asks for
    // nothing more and the count reads (60).
    QTest::newRow("130 without a total: the first page is all") << 130 << "absent" << QList<int>{0} << 60 << "(60)";
}

void TestGalleryScreen::pagesUntilTheTotal()
{
    QFETCH(int, images);
    QFETCH(QString, totalMode);
    QFETCH(QList<int>, offsets);
    QFETCH(int, loaded);
    QFETCH(QString, count);
    GalleryScreen *screen =
        openPhotos({"--companion-key-auth", "--gallery-images", QString::number(images), "--gallery-total", totalMode});
    QVERIFY2(screen, qPrintable(m_openError));
    QCOMPARE(screen->body(), CompanionFrame::Body::Content);
    QCOMPARE(countShown(), count);
    QCOMPARE(offsetsAsked(), QList<int>{0});
    // Only this row checks the grid's layout and saves the screenshot, once its first page is in
    // place.
    if (images == 130 && totalMode == QLatin1String("count")) {
        // The grid's columns are the view's: a row ends where a line of tiles ends.
        ThumbnailGrid *grid = screen->grid();
        // Tile number columns() is the first tile of the second line; it has a valid rectangle
        // only once the grid holds more than one line.
        QTRY_VERIFY(grid->tileRect(grid->columns()).isValid());
        // The last tile of the first line shares the first tile's y, and the first tile of the
        // second line shares its x.
        QCOMPARE(grid->tileRect(grid->columns() - 1).y(), grid->tileRect(0).y());
        QCOMPARE(grid->tileRect(grid->columns()).x(), grid->tileRect(0).x());
        QVERIFY(visibleTilesSettled());
        saveGrab(m_navigator.get(), QStringLiteral("photos-grid"));
    }

    QVERIFY(scrollUntilNothingMoreIsAsked());
    QCOMPARE(offsetsAsked(), offsets);
    QCOMPARE(loadedPaths(), seedPaths(0, loaded));
    QCOMPARE(tilePaths(), seedPaths(0, loaded));
    QCOMPARE(countShown(), count);
    // At the very end, moving again asks for nothing.
    QScrollBar *bar = screen->grid()->verticalScrollBar();
    // A one-pixel move back up and down again, so the screen gets a scroll at the very end once
    // the total has been reached.
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
    QVERIFY(!screen->paging().loadingMore());
    QCOMPARE(offsetsAsked(), offsets);
}

// A next page that comes back empty or fails changes nothing and shows nothing; the next movement
// of the grid asks for it again.
void TestGalleryScreen::aNextPageThatBringsNothing_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("mode");
    // The empty row also claims a total of 500, and the test later checks that the total stays at
    // the first page's 130, so a next page that brings no images does not change the total.
    QTest::newRow("empty") << body(R"({"images": [], "total": 500})") << "body";
    QTest::newRow("empty without a total") << body(R"({"images": null})") << "body";
    QTest::newRow("HTTP 500") << status(500) << "status";
    QTest::newRow("the sign-in page") << signInPage() << "page";
    // The mode column is the fault's mode as the devbox records it on the failing request.
    QTest::newRow("not JSON") << body("{\"images\": [") << "body";
}

void TestGalleryScreen::aNextPageThatBringsNothing()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, mode);
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "130"});
    QVERIFY2(screen, qPrintable(m_openError));
    QVERIFY(m_devbox->setFault(kGallery, fault));

    // The jump to the end asks for offset 60, which now meets the fault.
    QVERIFY(scrollToEnd());
    QVERIFY(screen->paging().loadingMore());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->paging().loadingMore(), 15000);
    const QList<QJsonObject> asked = m_devbox->requestsFor(kGallery);
    // Exactly two requests: the first page and the failed next page, with no retry of its own.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().value(QStringLiteral("fault")).toString(), mode);
    QCOMPARE(loadedPaths(), seedPaths(0, 60));
    QCOMPARE(tilePaths().size(), 60);
    QCOMPARE(screen->paging().total(), 130);
    QCOMPARE(countShown(), QStringLiteral("(130)"));
    QCOMPARE(screen->body(), CompanionFrame::Body::Content);
    QCOMPARE(snacks(m_navigator.get()), QStringList());
    // Nothing asks again by itself.
    QCOMPARE(offsetsAsked(), (QList<int>{0, 60}));

    // With the fault cleared, a single step up the bar is movement enough to ask again, and it
    // asks for offset 60 again, not 120.
    QVERIFY(m_devbox->clearFault(kGallery));
    QScrollBar *bar = screen->grid()->verticalScrollBar();
    bar->setValue(bar->value() - bar->singleStep());
    QVERIFY(screen->paging().loadingMore());
    QTRY_COMPARE_WITH_TIMEOUT(loadedPaths().size(), 120, 15000);
    QCOMPARE(offsetsAsked(), (QList<int>{0, 60, 60}));
    QCOMPARE(loadedPaths(), seedPaths(0, 120));
    QCOMPARE(tilePaths(), seedPaths(0, 120));
}

// A first page that leaves less than 600 px below the view leads to the next without any scrolling,
// when it arrives or when the window grows; the pages stop once more than 600 px lie below.
void TestGalleryScreen::aPageThatFitsLeadsToTheNext_data()
{
    QTest::addColumn<QSize>("opened");
    QTest::addColumn<QSize>("grown");
    // At 1800 by 1000 the first page leaves under 600 px below the view as soon as it lands; at
    // 900 by 700 it does not, until the window grows.
    QTest::newRow("fits when it comes") << QSize(1800, 1000) << QSize();
    QTest::newRow("fits once the window grows") << QSize(900, 700) << QSize(1800, 1000);
}

void TestGalleryScreen::aPageThatFitsLeadsToTheNext()
{
    QFETCH(QSize, opened);
    QFETCH(QSize, grown);
    GalleryScreen *screen = openPhotos({"--companion-key-auth"}, opened);
    QVERIFY2(screen, qPrintable(m_openError));
    if (grown.isValid()) {
        // Before the window grows nothing more has been asked for, so the later pages are due to
        // the resize alone.
        QVERIFY(!screen->paging().loadingMore());
        QCOMPARE(offsetsAsked(), QList<int>{0});
        m_navigator->resize(grown);
    }
    // Waits for at least two pages and for no page under way, so the chain of pages has come to
    // rest.
    QTRY_VERIFY_WITH_TIMEOUT(loadedPaths().size() >= 120 && !screen->paging().loadingMore(), 15000);
    // The bar is still at the top: every page came without any scrolling.
    QCOMPARE(screen->grid()->verticalScrollBar()->value(), 0);
    QVERIFY2(screen->grid()->pixelsBelowView() > GalleryPaging::kNearEndPx,
             qPrintable(QString::number(screen->grid()->pixelsBelowView())));
    // One request per 60 loaded, starting at 0; 180 loaded, for example, means offsets 0, 60 and
    // 120.
    QList<int> offsets;
    for (int offset = 0; offset < loadedPaths().size(); offset += 60)
        offsets << offset;
    QCOMPARE(offsetsAsked(), offsets);
    QCOMPARE(tilePaths(), seedPaths(0, int(offsets.size()) * 60));
}

// A Refresh while a next page is under way: that page's answer belongs to the list the Refresh
// replaced, and is dropped. The stand-in page holds the next page's answer (made before the appliance's
// list changed) until after the Refresh's first page is shown.
void TestGalleryScreen::refreshDuringANextPage()
{
    // The answers go through PageStandIn; the gate is a plain QObject whose objectNameChanged
    // signal releases held answers, and held counts the answers waiting on it.
    PageStandIn page;
    const PageFetchRoute::Function ask = page.function();
    QObject gate;
    int held = 0;
    bool holdNextPages = true;
    const PageFetchRoute::Handle route = PageFetchRoute::install(
        [&](QString method, QUrl url, std::optional<QByteArray> sent, qint64 maxBytes) -> QCoro::Task<RouteResponse> {
            // Only non-zero offsets of the gallery list are held, and only while holdNextPages is
            // set at the time of the request; first pages, the Refresh's included, pass straight
            // through.
            const bool nextPage = holdNextPages && url.path() == kGallery
                && QUrlQuery(url).queryItemValue(QStringLiteral("offset")) != QLatin1String("0");
            QCoro::Task<RouteResponse> asking = ask(method, url, sent, maxBytes);
            // The answer is fetched first and held afterwards, so it holds the list as it was
            // before the deletions below.
            RouteResponse response = co_await std::move(asking);
            if (nextPage) {
                ++held;
                // Any name change releases every held answer: "go" in the test and "end" in the
                // guard both do.
                co_await qCoro(&gate, &QObject::objectNameChanged);
            }
            co_return response;
        });
    // The stand-in's requests refer to it and to the gate: the screen goes first, then they end.
    const auto settle = qScopeGuard([&] {
        m_navigator.reset();
        holdNextPages = false;
        gate.setObjectName(QStringLiteral("end"));
        (void)QTest::qWaitFor([&] { return page.answered >= page.asked.size(); }, 15000);
    });
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "130"});
    QVERIFY2(screen, qPrintable(m_openError));
    QVERIFY(scrollToEnd());
    // Exactly one next page, offset 60 of the old list, is held before the list is changed.
    QTRY_COMPARE_WITH_TIMEOUT(held, 1, 15000);

    // Meanwhile five images go from the top of the list.
    for (int i = 0; i < 5; ++i) {
        // Deletes go straight to the devbox, not through the screen, so the screen's list is left
        // out of date.
        const QByteArray request = QJsonDocument(QJsonObject{{"path", seedPath(i)}}).toJson(QJsonDocument::Compact);
        const OvReply deleted = QCoro::waitFor(OvHttp::post(server(), kDelete, request));
        QVERIFY(deleted && deleted->status == 200);
    }
    // The Refresh's first page now starts at seed 5, because the first five are gone.
    screen->refreshButton()->click();
    QVERIFY(screen->paging().loading());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->paging().loading(), 15000);
    QCOMPARE(loadedPaths(), seedPaths(5, 65));

    // Releasing the old answer, which holds seeds 60 to 119. Had it been merged into the new list,
    // tiles 65 to 119 would appear twice, and the total and tiles below would not match.
    holdNextPages = false;
    gate.setObjectName(QStringLiteral("go"));
    // The next page of the new list comes after the old one's answer has been dealt with.
    QVERIFY(scrollToEnd());
    QTRY_VERIFY_WITH_TIMEOUT(loadedPaths().size() >= 120 && !screen->paging().loadingMore(), 15000);
    // Old first page, the held next page, the Refresh's first page, then the new list's next page.
    QCOMPARE(offsetsAsked(), (QList<int>{0, 60, 0, 60}));
    QCOMPARE(loadedPaths(), seedPaths(5, 125));
    QCOMPARE(tilePaths(), seedPaths(5, 125));
    // The total follows the new list: 130 minus the five deleted.
    QCOMPARE(screen->paging().total(), 125);
}

// What shows instead of the grid when the first page brings no images.
void TestGalleryScreen::firstPageMessages_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("grab");
    const QStringList keyAuth{"--companion-key-auth"};
    // The grab column names a screenshot to save; an empty one saves none.
    QTest::newRow("401") << keyAuth << status(401) << replyreader::kSignInText << "";
    QTest::newRow("the sign-in page") << keyAuth << signInPage() << replyreader::kSignInText << "";
    // Without the key option and without a fault, the devbox itself answers with its sign-in page.
    QTest::newRow("signed out: the appliance's own sign-in page")
        << QStringList() << QJsonObject() << replyreader::kSignInText << "photos-signed-out";
    QTest::newRow("HTTP 500") << keyAuth << status(500) << "Could not load the gallery. HTTP 500"
                              << "photos-error";
    QTest::newRow("HTTP 404") << keyAuth << status(404) << "Could not load the gallery. HTTP 404"
                              << "";
    QTest::newRow("no images") << QStringList{"--companion-key-auth", "--gallery-images", "0"} << QJsonObject()
                               << kEmptyText << "photos-empty";
    QTest::newRow("images null, total 0") << keyAuth << body(R"({"images": null, "total": 0})") << kEmptyText << "";
}

void TestGalleryScreen::firstPageMessages()
{
    QFETCH(QStringList, options);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, message);
    QFETCH(QString, grab);
    // A devbox that is up before the screen asks: the fault holds for the first page.
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start(options, 0, false, &error), qPrintable(error));
    const int port = m_devbox->port();
    // The fault is set before the screen exists, so it is already in force for the first request
    // the screen makes.
    if (!fault.isEmpty())
        QVERIFY(m_devbox->setFault(kGallery, fault));
    m_navigator = std::make_unique<Navigator>();
    m_navigator->resize(900, 700);
    m_navigator->push(new QWidget);
    m_navigator->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_navigator.get()));
    // The screen is built here rather than with openPhotos, which would wait on a first page that
    // this test must have fail.
    m_screen = new GalleryScreen(OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), port));
    m_navigator->push(m_screen);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->paging().loading(), 15000);

    QCOMPARE(m_screen->body(), CompanionFrame::Body::Message);
    QCOMPARE(m_screen->message(), message);
    // No count while a message is shown.
    QCOMPARE(countShown(), QString());
    QVERIFY(m_screen->refreshButton()->isEnabled());
    QVERIFY(!m_screen->paging().loadingMore());
    // No retry and no next page after a failed or empty first page.
    QCOMPARE(offsetsAsked(), QList<int>{0});
    if (!grab.isEmpty())
        saveGrab(m_navigator.get(), grab);
}

// A click, Enter or Space on a tile opens the viewer over Photos at that image.
void TestGalleryScreen::aTileOpensTheViewer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    QTest::newRow("click") << "click" << 8;
    QTest::newRow("Enter") << "enter" << 2;
    QTest::newRow("Space") << "space" << 0;
}

void TestGalleryScreen::aTileOpensTheViewer()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "20"});
    QVERIFY2(screen, qPrintable(m_openError));
    ThumbnailGrid *grid = screen->grid();
    if (how == QLatin1String("click")) {
        // Waits for the row to be laid out before clicking at its centre.
        QTRY_VERIFY(grid->tileRect(row).isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(row).center());
    } else {
        grid->setFocus();
        // The keyboard paths go to the current index, so the focus and the current row are set
        // before the key press; Enter is sent as Key_Return.
        grid->setCurrentIndex(grid->model()->index(row, 0));
        QTest::keyClick(grid, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Space);
    }
    GalleryViewer *viewer = screen->viewer();
    QVERIFY(viewer);
    // The viewer is pushed onto the navigator, over Photos.
    QCOMPARE(m_navigator->top(), viewer);
    QCOMPARE(viewer->index(), row);
    QCOMPARE(viewer->currentPath(), seedPath(row));
    const GalleryImage &image = screen->paging().images().at(row);
    QCOMPARE(viewer->nameLabel()->fullText(), image.name);
    QCOMPARE(viewer->promptLabel()->fullText(), image.prompt);
    // The prompt label is visible only when the image has a prompt.
    QCOMPARE(viewer->promptLabel()->isVisibleTo(viewer), !image.prompt.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->view()->image()->state(), OvImage::State::Shown, 15000);
    // The image takes what the name and the prompt leave.
    QCOMPARE(viewer->geometry(), m_navigator->rect());
    QVERIFY2(viewer->view()->height() > m_navigator->height() / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(viewer->view()->height()).arg(viewer->height())));
    // Only the click row saves the screenshot, after the push animation has finished.
    if (row == 8) {
        QTRY_VERIFY(!m_navigator->transitionRunning());
        saveGrab(m_navigator.get(), QStringLiteral("photos-viewer"));
    }
    // A second open while it is up changes nothing.
    screen->openViewer(row + 1);
    QCOMPARE(screen->viewer(), viewer);
    // Depth 3: the shell, Photos and the single viewer.
    QCOMPARE(m_navigator->depth(), 3);
}

// Left and Right, the side buttons and a swipe step through the images, never past either end;
// Escape goes back to the grid.
void TestGalleryScreen::theViewerSteps()
{
    // Four images, so the viewer's rows run from 0 to 3 and both ends can be reached in a few
    // steps.
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "4"});
    QVERIFY2(screen, qPrintable(m_openError));
    GalleryViewer *viewer = openViewerAt(1);
    QVERIFY(viewer);
    auto key = [&](Qt::Key which) {
        // Where the keyboard is: the viewer's own control that has the focus.
        QWidget *focus = m_navigator->focusWidget();
        QTest::keyClick(focus ? focus : viewer, which);
    };
    auto *previous = viewer->findChild<QToolButton *>(QStringLiteral("previous"));
    auto *next = viewer->findChild<QToolButton *>(QStringLiteral("next"));
    QVERIFY(previous && next);

    key(Qt::Key_Right);
    QCOMPARE(viewer->currentPath(), seedPath(2));
    // Seed 2's displayed name keeps its colon; only the part before the last backslash is dropped.
    QCOMPARE(viewer->nameLabel()->fullText(), QStringLiteral("harbour:dawn.png"));
    next->click();
    QCOMPARE(viewer->index(), 3);
    // At the last image the next button is disabled, and Right leaves the index where it is.
    QVERIFY(!next->isEnabled());
    key(Qt::Key_Right);
    QCOMPARE(viewer->index(), 3);
    key(Qt::Key_Left);
    QCOMPARE(viewer->currentPath(), seedPath(2));
    previous->click();
    previous->click();
    QCOMPARE(viewer->index(), 0);
    // At the first image the previous button is disabled, and Left changes nothing.
    QVERIFY(!previous->isEnabled());
    key(Qt::Key_Left);
    QCOMPARE(viewer->index(), 0);
    QCOMPARE(viewer->nameLabel()->fullText(), QStringLiteral("cat.png"));

    // A swipe: a sideways drag at the fitted size.
    QWidget *view = viewer->view();
    const QPoint middle = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, middle);
    // A drag 40 px past the swipe threshold towards the left moves on to the next image, from 0 to
    // 1.
    QTest::mouseMove(view, middle - QPoint(ZoomView::kSwipePx + 40, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, middle - QPoint(ZoomView::kSwipePx + 40, 0));
    QCOMPARE(viewer->index(), 1);

    // Escape takes the viewer off the navigator at once; the viewer is deleted later, hence the
    // wait.
    key(Qt::Key_Escape);
    QCOMPARE(m_navigator->top(), screen);
    QTRY_VERIFY(!screen->viewer());
}

// The heart flips at once, on the tile and in the viewer, then follows the appliance's answer: only
// the JSON true marks it. A failure flips it back without a word.
void TestGalleryScreen::favourite_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("marked");
    QTest::newRow("marked by the appliance") << 1 << QJsonObject() << true;
    QTest::newRow("unmarked by the appliance") << 0 << QJsonObject() << false;
    QTest::newRow("answered 500: back") << 1 << status(500) << false;
    // Row 0 starts as a favourite, so the 500 answer puts its heart back to marked.
    QTest::newRow("answered 500 on a favourite: back") << 0 << status(500) << true;
    QTest::newRow("the sign-in page: back") << 1 << signInPage() << false;
    // The string "true" is not the JSON true, so the image ends unmarked.
    QTest::newRow("favorite as a text") << 1 << body(R"({"ok": true, "favorite": "true"})") << false;
    QTest::newRow("no favorite in the answer") << 0 << body(R"({"ok": true})") << false;
    // An answer of true on an image that already was a favourite keeps it marked.
    QTest::newRow("true, though it was one") << 0 << body(R"({"favorite": true})") << true;
}

void TestGalleryScreen::favourite()
{
    QFETCH(int, row);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, marked);
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "3"});
    QVERIFY2(screen, qPrintable(m_openError));
    if (!fault.isEmpty())
        QVERIFY(m_devbox->setFault(kFavorite, fault));
    const QString path = seedPath(row);
    // The state before the click, against which the immediate flip is checked.
    const bool was = tileMarked(path);
    QCOMPARE(was, row == 0); // the cat is seeded as a favourite
    GalleryViewer *viewer = openViewerAt(row);
    QVERIFY(viewer);
    auto viewerSays = [&] { return viewer->favoriteButton()->accessibleDescription(); };
    const QString markedText = QStringLiteral("Marked as favourite");
    const QString unmarkedText = QStringLiteral("Not a favourite");
    QCOMPARE(viewerSays(), was ? markedText : unmarkedText);

    // Two imageChanged emissions are expected: one for the immediate flip and one once the answer
    // has been dealt with.
    QSignalSpy changed(screen, &GalleryScreen::imageChanged);
    viewer->favoriteButton()->click();
    QCOMPARE(tileMarked(path), !was);
    QCOMPARE(viewerSays(), !was ? markedText : unmarkedText);
    // The answer dealt with.
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 15000);
    QCOMPARE(tileMarked(path), marked);
    QCOMPARE(screen->paging().images().at(row).favorite, marked);
    QCOMPARE(viewerSays(), marked ? markedText : unmarkedText);
    QCOMPARE(snacks(m_navigator.get()), QStringList());
    const QList<QJsonObject> asked = m_devbox->requestsFor(kFavorite);
    // Exactly one favourite request per click.
    QCOMPARE(asked.size(), 1);
    // The devbox notes the body it read; a fault answers before reading it.
    if (fault.isEmpty())
        QCOMPARE(QJsonDocument::fromJson(asked.first().value(QStringLiteral("body")).toString().toUtf8()).object(),
                 (QJsonObject{{"path", path}}));
}

// Delete asks first; once the appliance has it gone the viewer closes, back to the grid without it.
void TestGalleryScreen::deleteFromTheViewer_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("row");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("snack");
    QTest::addColumn<QString>("count");
    // Deleting the only image leaves no count, since the empty message replaces the grid.
    QTest::newRow("the only image") << 1 << 0 << QJsonObject() << true << true << ""
                                    << "";
    QTest::newRow("one of three") << 3 << 1 << QJsonObject() << true << true << ""
                                  << "(2)";
    // On a failed delete the count stays (3) and the snack carries the HTTP status.
    QTest::newRow("answered 500") << 3 << 1 << status(500) << true << false << "Delete failed: HTTP 500"
                                  << "(3)";
    QTest::newRow("answered 404") << 3 << 2 << status(404) << true << false << "Delete failed: HTTP 404"
                                  << "(3)";
    QTest::newRow("cancelled") << 3 << 1 << QJsonObject() << false << false << ""
                               << "(3)";
}

void TestGalleryScreen::deleteFromTheViewer()
{
    QFETCH(int, images);
    QFETCH(int, row);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, confirm);
    QFETCH(bool, gone);
    QFETCH(QString, snack);
    QFETCH(QString, count);
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", QString::number(images)});
    QVERIFY2(screen, qPrintable(m_openError));
    if (!fault.isEmpty())
        QVERIFY(m_devbox->setFault(kDelete, fault));
    const QString path = seedPath(row);
    // The name is read before the delete, because the image may be gone afterwards.
    const QString name = screen->paging().images().at(row).name;
    QPointer<GalleryViewer> viewer = openViewerAt(row);
    QVERIFY(viewer);

    viewer->deleteButton()->click();
    ConfirmDialog *dialog = openConfirmation(m_navigator.get());
    QVERIFY(dialog);
    QCOMPARE(labelText(dialog, "confirmTitle"), QStringLiteral("Delete image?"));
    QCOMPARE(labelText(dialog, "confirmText"), QStringLiteral("\"%1\" will be removed from the appliance.").arg(name));
    QPushButton *answer = buttonNamed(dialog, confirm ? QStringLiteral("Delete") : QStringLiteral("Cancel"));
    QVERIFY(answer);
    // Only the only-image row saves the dialog's screenshot, once the dialog's transition has
    // finished.
    if (confirm && images == 1) {
        QTRY_VERIFY(!m_navigator->transitionRunning());
        saveGrab(m_navigator.get(), QStringLiteral("photos-delete"));
    }
    answer->click();

    if (gone) {
        QTRY_COMPARE_WITH_TIMEOUT(m_navigator->top(), screen, 15000);
        QTRY_VERIFY(!viewer);
        QVERIFY(!tilePaths().contains(path));
        QCOMPARE(tilePaths().size(), images - 1);
        // Depth 2: the shell and Photos, with no viewer left behind.
        QCOMPARE(m_navigator->depth(), 2);
        if (images == 1) {
            QCOMPARE(screen->body(), CompanionFrame::Body::Message);
            QCOMPARE(screen->message(), kEmptyText);
            // After the last image goes the total drops to 0 and the empty message replaces the
            // grid.
            QCOMPARE(screen->paging().total(), 0);
        } else {
            QCOMPARE(screen->body(), CompanionFrame::Body::Content);
        }
    } else if (confirm) {
        // On a failed delete the snack shows over the viewer, and the viewer stays on the same
        // image.
        QTRY_COMPARE_WITH_TIMEOUT(snacks(viewer), QStringList{snack}, 15000);
        QCOMPARE(m_navigator->top(), viewer.data());
        QCOMPARE(viewer->currentPath(), path);
        QCOMPARE(tilePaths(), seedPaths(0, images));
    } else {
        // Nothing was sent: a favourite asked afterwards is the first thing the appliance hears.
        QTRY_VERIFY(!dialog->isVisible() || !m_navigator->findChild<ConfirmDialog *>());
        viewer->favoriteButton()->click();
        // The favourite request arriving while the delete count stays 0 shows that the cancel sent
        // nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_devbox->requestsFor(kFavorite).size(), 1, 15000);
        QCOMPARE(m_navigator->top(), viewer.data());
        QCOMPARE(tilePaths(), seedPaths(0, images));
    }
    QCOMPARE(m_devbox->requestsFor(kDelete).size(), confirm ? 1 : 0);
    QCOMPARE(countShown(), count);
    // A snack, if any, is also found from the navigator, and none is shown when the row expects an
    // empty snack.
    if (!gone)
        QCOMPARE(snacks(m_navigator.get()), snack.isEmpty() ? QStringList() : QStringList{snack});
}

// The viewer closed while the appliance held the delete's answer: the image still goes from the grid,
// and Photos stays open.
void TestGalleryScreen::deleteAnsweredAfterTheViewerClosed()
{
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "3"});
    QVERIFY2(screen, qPrintable(m_openError));
    // The delete's answer is held until clearFault below.
    QVERIFY(m_devbox->setFault(kDelete, stall()));
    QPointer<GalleryViewer> viewer = openViewerAt(1);
    QVERIFY(viewer);
    viewer->deleteButton()->click();
    ConfirmDialog *dialog = openConfirmation(m_navigator.get());
    QVERIFY(dialog);
    buttonNamed(dialog, QStringLiteral("Delete"))->click();
    QTRY_VERIFY(!m_navigator->findChild<ConfirmDialog *>() || !dialog->isVisible());
    // The viewer's own close button, pressed while the delete is still unanswered.
    viewer->findChild<QToolButton *>(QStringLiteral("close"))->click();
    QCOMPARE(m_navigator->top(), screen);
    QTRY_VERIFY(!viewer);

    QVERIFY(m_devbox->clearFault(kDelete));
    // Once the held answer arrives, seed 1 leaves the grid even though no viewer is left to close.
    QTRY_COMPARE_WITH_TIMEOUT(tilePaths(), (QStringList{seedPath(0), seedPath(2)}), 15000);
    QCOMPARE(m_navigator->top(), screen);
    QCOMPARE(m_navigator->depth(), 2);
    QVERIFY(screen->isVisible());
    QCOMPARE(countShown(), QStringLiteral("(2)"));
    QCOMPARE(m_devbox->requestsFor(kDelete).size(), 1);
}

// Share saves the image's bytes under the last part of its path, made safe, in a new folder private
// to the user, and hands that file to the desktop: the portal's chooser, or else the file manager.
void TestGalleryScreen::share_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("portal");
    QTest::newRow("cat.png, to the portal") << 0 << "cat.png" << true;
    // The backslash and the colon are dropped from the saved name.
    QTest::newRow("a backslash and a colon") << 2 << "harbourdawn.png" << true;
    // Seed 3's path ends in a slash, so its last part is empty; the expected name "download" comes
    // by way of its url, as the row says.
    QTest::newRow("a trailing slash, from its url") << 3 << "download" << true;
    QTest::newRow("no portal: the file manager shows it") << 0 << "cat.png" << false;
}

void TestGalleryScreen::share()
{
    QFETCH(int, row);
    QFETCH(QString, fileName);
    QFETCH(bool, portal);
    // The desktop is registered before the screen opens, so the screen's share reaches this bus.
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.start({portal ? QStringLiteral("--portal") : QStringLiteral("--file-manager")}, &error),
             qPrintable(error));
    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "4"});
    QVERIFY2(screen, qPrintable(m_openError));
    QCOMPARE(screen->paging().images().at(row).path, seedPath(row));
    // The image is fetched separately, so the saved file and the portal's digest can be compared
    // with the bytes the appliance serves.
    const OvReply fetched = QCoro::waitFor(OvHttp::get(server(), screen->paging().images().at(row).url));
    QVERIFY(fetched && fetched->status == 200);
    const QByteArray bytes = fetched->body;
    // The PNG signature, confirming that the fetched bytes are an image and not an error page.
    QVERIFY(bytes.startsWith("\x89PNG"));
    GalleryViewer *viewer = openViewerAt(row);
    QVERIFY(viewer);

    viewer->shareButton()->click();
    const QList<QJsonObject> calls = desktop.calls();
    QCOMPARE(calls.size(), 1);
    QString saved;
    // The portal records the path it was handed as target; the file manager records a file URI,
    // which is turned back into a local path.
    if (portal) {
        QCOMPARE(calls.first().value(QStringLiteral("method")).toString(), QStringLiteral("OpenFile"));
        QCOMPARE(calls.first().value(QStringLiteral("options")).toObject(), (QJsonObject{{"ask", true}}));
        QCOMPARE(calls.first().value(QStringLiteral("sha256")).toString(), sha256(bytes));
        saved = calls.first().value(QStringLiteral("target")).toString();
    } else {
        QCOMPARE(calls.first().value(QStringLiteral("method")).toString(), QStringLiteral("ShowItems"));
        const QJsonArray uris = calls.first().value(QStringLiteral("uris")).toArray();
        QCOMPARE(uris.size(), 1);
        saved = QUrl(uris.first().toString()).toLocalFile();
    }
    const QFileInfo file(saved);
    // The saved folder is removed when the test ends, whichever check fails.
    const auto removeFolder = qScopeGuard([&] { QDir(file.absolutePath()).removeRecursively(); });
    QCOMPARE(file.fileName(), fileName);
    // The file sits in a folder of its own whose name begins with the expected prefix.
    QVERIFY2(file.dir().dirName().startsWith(QLatin1String("orvane_dl_")), qPrintable(saved));
    struct stat folder = {};
    QCOMPARE(::stat(QFile::encodeName(file.absolutePath()).constData(), &folder), 0);
    // Only the owner may enter the folder, and the owner is the user running the test.
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    QCOMPARE(folder.st_uid, ::getuid());
    // The folder holds that one file and nothing else, hidden files included.
    QCOMPARE(file.dir().entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    QFile copy(saved);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QCOMPARE(snacks(m_navigator.get()), QStringList());
}

// With a decoded-image budget of a few MiB, scrolling 300 tiles from end to end keeps the decoded
// images within it, every decode happens off the UI thread, and the first tiles, pushed out on the
// way, are decoded again on the way back.
void TestGalleryScreen::decodedImagesStayWithinTheBudget()
{
    // 4 MiB, that is 4 194 304 bytes, which is small enough that 300 tiles cannot all stay
    // decoded.
    constexpr qint64 kBudgetBytes = 4LL * 1024 * 1024;
    DecodedImageCache &cache = ImageLoader::instance().decodedCache();
    cache.clear();
    cache.setBudgetBytes(kBudgetBytes);
    std::mutex mutex;
    QStringList decoded;
    int onUiThread = 0;
    QThread *uiThread = QThread::currentThread();
    // The hook runs on whichever thread decodes, so the list and the UI-thread count are updated
    // under the mutex.
    ImageLoader::instance().setDecodeHook([&](const QString &image) {
        const std::lock_guard lock(mutex);
        decoded << image;
        if (QThread::currentThread() == uiThread)
            ++onUiThread;
    });
    // The hook receives a key that ends with the tile's url, so decodes are matched by suffix.
    auto decodesOf = [&](const QString &url) {
        const std::lock_guard lock(mutex);
        return int(
            std::count_if(decoded.cbegin(), decoded.cend(), [&](const QString &key) { return key.endsWith(url); }));
    };

    GalleryScreen *screen = openPhotos({"--companion-key-auth", "--gallery-images", "300"});
    QVERIFY2(screen, qPrintable(m_openError));
    ThumbnailGrid *grid = screen->grid();
    QVERIFY(visibleTilesSettled());
    QStringList firstUrls;
    for (int row : grid->visibleRows())
        firstUrls << grid->model()->index(row, 0).data(ThumbnailModel::ImageRole).toString();
    // At least twelve tiles in the first view, so that several of them must be pushed out of the
    // budget later.
    QVERIFY(firstUrls.size() >= 12);
    QMap<QString, int> decodedBefore;
    for (const QString &url : firstUrls) {
        decodedBefore[url] = decodesOf(url);
        QVERIFY(decodedBefore[url] >= 1);
    }

    QScrollBar *bar = grid->verticalScrollBar();
    int steps = 0;
    // Steps one viewport height at a time until the bar is at its end, all 300 images are loaded
    // and no page is under way; the step limit stops a grid that never gets there.
    while (!(bar->value() == bar->maximum() && loadedPaths().size() == 300 && !screen->paging().loadingMore())) {
        QVERIFY(++steps < 200);
        grid->doItemsLayout();
        bar->setValue(std::min(bar->maximum(), bar->value() + grid->viewport()->height()));
        QVERIFY(visibleTilesSettled());
        // The budget holds after every step, not only at the end.
        QVERIFY2(cache.bytes() <= kBudgetBytes, qPrintable(QString::number(cache.bytes())));
        if (screen->paging().loadingMore())
            QTRY_VERIFY_WITH_TIMEOUT(!screen->paging().loadingMore(), 15000);
    }
    QCOMPARE(tilePaths().size(), 300);
    // The last tile was decoded, so the scroll truly reached the end of the list.
    QVERIFY(decodesOf(grid->model()->index(299, 0).data(ThumbnailModel::ImageRole).toString()) >= 1);

    bar->setValue(0);
    QVERIFY(visibleTilesSettled());
    QVERIFY2(cache.bytes() <= kBudgetBytes, qPrintable(QString::number(cache.bytes())));
    // Each of the first tiles is decoded exactly once more: it was dropped from the cache on the
    // way down and decoded again on the way back.
    for (const QString &url : firstUrls)
        QCOMPARE(decodesOf(url), decodedBefore[url] + 1);
    {
        const std::lock_guard lock(mutex);
        QVERIFY(decoded.size() >= 300);
    }
    // No decode at all ran on the UI thread.
    QCOMPARE(onUiThread, 0);
}

// Through the page, an image on another host is never fetched from the appliance in its place: its tile
// fails at once, and the page is asked only for what is the appliance's.
void TestGalleryScreen::anotherHostFailsWithoutAskingThePage()
{
    PageStandIn page;
    const PageFetchRoute::Handle route = PageFetchRoute::install(page.function());
    // The navigator goes first, then the guard waits until every request the page received has
    // been answered, because those requests refer to page.
    const auto settle = qScopeGuard([&] {
        m_navigator.reset();
        (void)QTest::qWaitFor([&] { return page.answered >= page.asked.size(); }, 15000);
    });
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start({"--companion-key-auth", "--gallery-images", "3"}, 0, false, &error), qPrintable(error));
    // A two-image list: the first image's url points at another host but names the same file as
    // the second image's relative url.
    const QByteArray list = R"({"images": [
        {"name": "elsewhere", "path": "outputs/images/elsewhere.png", "url": "http://192.0.2.7:8080/outputs/images/cat.png"},
        {"name": "cat", "path": "outputs/images/cat.png", "url": "/outputs/images/cat.png"}], "total": 2})";
    // Served as the first page in place of the devbox's own list.
    QVERIFY(m_devbox->setFault(kGallery, body(list)));
    m_navigator = std::make_unique<Navigator>();
    m_navigator->resize(900, 700);
    m_navigator->push(new QWidget);
    m_navigator->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_navigator.get()));
    m_screen = new GalleryScreen(server());
    m_navigator->push(m_screen);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->paging().loading(), 15000);
    QCOMPARE(m_screen->body(), CompanionFrame::Body::Content);

    QTRY_COMPARE_WITH_TIMEOUT(tileState(QStringLiteral("/outputs/images/cat.png")), TileImages::State::Shown, 15000);
    // The foreign tile fails and is never fetched through the page.
    QTRY_COMPARE(tileState(QStringLiteral("http://192.0.2.7:8080/outputs/images/cat.png")), TileImages::State::Failed);
    // The page was asked only for the list and the relative image.
    QCOMPARE(
        page.asked,
        (QStringList{QStringLiteral("/api/gallery?limit=60&offset=0"), QStringLiteral("/outputs/images/cat.png")}));
    // The devbox served the cat once, for the relative url only; the foreign url was never mapped
    // onto the appliance.
    QCOMPARE(m_devbox->requestsFor(QStringLiteral("/outputs/images/cat.png")).size(), 1);
    QTRY_VERIFY(!m_navigator->transitionRunning());
    saveGrab(m_navigator.get(), QStringLiteral("photos-route-other-host"));
}

QTEST_MAIN(TestGalleryScreen)
#include "test_gallery_screen.moc"

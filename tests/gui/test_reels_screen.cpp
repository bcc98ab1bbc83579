#include "DevboxProcess.h"
#include "JsonLinesProcess.h"
#include "Platform.h"
#include "PrivateSystemBus.h"
#include "linux/DesktopFileHandOff.h"
#include "screens/gallery/ReelsScreen.h"
#include "services/web/files/FileJobs.h"
#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The number of reels the devbox serves by default; the name list in tilesShowTheReels has this
// many entries.
constexpr int kReels = 12;

QStringList snacks(QWidget *screen)
{
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText"))) {
        // Labels that are not plain text get a prefix, so a comparison with the expected text
        // fails whenever a snack could render markup.
        if (label->textFormat() != Qt::PlainText)
            texts << QStringLiteral("(not plain text) ") + label->text();
        else
            texts << label->text();
    }
    return texts;
}

QString countText(QWidget *screen)
{
    const auto *count = screen->findChild<QLabel *>(QStringLiteral("count"));
    // Returns empty when the label is missing or hidden within the screen, so "no count shown"
    // compares equal to an empty string.
    return count && count->isVisibleTo(screen) ? count->text() : QString();
}

QString sha256(const QByteArray &bytes)
{
    // Lower-case hex, the form compared with the portal's sha256 record.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void grab(QWidget *screen, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/reels-%1.png").arg(name));
}

// The desktop's portal, stood in for on a bus of the test's own (tests/support/desktop_hand_off.py).
class Desktop {
public:
    bool start(QString *error)
    {
        // The hand-off script is started only if the bus came up, and it is given the bus address
        // to connect to.
        return m_bus.start({}, error)
            && m_services.start({QStringLiteral(ORVANE_DESKTOP_HAND_OFF_PATH), QStringLiteral("--address"),
                                 m_bus.address(), QStringLiteral("--portal")},
                                error);
    }

    QDBusConnection connection() { return m_bus.connection(); }

    // Every OpenFile the portal got: a marker call goes last, and its record comes after all of theirs.
    QList<QJsonObject> openFiles()
    {
        const QDBusMessage marker = QDBusMessage::createMethodCall(
            QStringLiteral("org.orvane.test.HandOff"), QStringLiteral("/org/orvane/test/HandOff"),
            QStringLiteral("org.orvane.test.HandOff"), QStringLiteral("Marker"));
        // Records are counted before the call, so the wait below can tell that a new Marker record
        // has arrived.
        const int before = int(m_services.records(QStringLiteral("Marker")).size());
        const QDBusMessage reply = m_bus.connection().call(marker);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("the marker call failed: %s", qPrintable(reply.errorMessage()));
        // If the marker never shows up, a single fake record is returned. Callers that check sizes
        // or emptiness then fail instead of passing on an empty list.
        if (!QTest::qWaitFor([&] { return m_services.records(QStringLiteral("Marker")).size() > before; }))
            return {QJsonObject{{QStringLiteral("method"), QStringLiteral("(no marker)")}}};
        return m_services.records(QStringLiteral("OpenFile"));
    }

private:
    PrivateSystemBus m_bus;
    JsonLinesProcess m_services;
};

} // namespace

class TestReelsScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void load_data();
    void load();
    void tilesShowTheReels();
    void refreshReloads();
    void playSavesAndHandsOver_data();
    void playSavesAndHandsOver();
    void playFailures_data();
    void playFailures();
    void secondTapWhileFetchingIsIgnored();
    void closingDoesNotStopAPlay();

private:
    std::unique_ptr<ReelsScreen> openScreen();
    int rowOf(ReelsScreen *screen, const QString &lastPart) const;
    QByteArray devboxBytes(const QString &url);
    // The download folders made under the test's temporary folder.
    QStringList downloadFolders() const;

    // Shared by every test, which is why request counts are taken as a baseline before each
    // action.
    DevboxProcess m_devbox;
    QTemporaryDir m_temp;
    // The caller's TMPDIR, restored in cleanupTestCase.
    QByteArray m_savedTmpDir;
    std::unique_ptr<Desktop> m_desktop;
    // Counts calls to the default-application fallback; every play expects zero.
    int m_defaultOpens = 0;
    // Paths with a fault set on the shared devbox, cleared in cleanup.
    QStringList m_faults;
};

void TestReelsScreen::initTestCase()
{
    QString error;
    QVERIFY2(m_devbox.start({QStringLiteral("--companion-key-auth")}, 0, false, &error), qPrintable(error));
    // Saved videos go to a temporary folder of the test's own, where it can see every folder made.
    QVERIFY(m_temp.isValid());
    m_savedTmpDir = qgetenv("TMPDIR");
    // QDir::tempPath follows TMPDIR on this platform. The comparison confirms that download
    // folders will be made under the test's own folder.
    qputenv("TMPDIR", m_temp.path().toUtf8());
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
}

void TestReelsScreen::cleanupTestCase()
{
    m_devbox.stop();
    if (m_savedTmpDir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmpDir);
}

void TestReelsScreen::init()
{
    m_desktop = std::make_unique<Desktop>();
    QString error;
    QVERIFY2(m_desktop->start(&error), qPrintable(error));
    m_defaultOpens = 0;
    const QDBusConnection bus = m_desktop->connection();
    // The program's backend, on the stand-in's bus; with a portal there, the default application is
    // never started.
    platform::registerFileHandOff(QStringLiteral("desktop-portal"), [this, bus] {
        return std::make_unique<platform::DesktopFileHandOff>(bus, [this](const QUrl &) {
            ++m_defaultOpens;
            return false;
        });
    });
}

void TestReelsScreen::cleanup()
{
    // Faults are cleared one path at a time, so the next test finds the devbox serving as normal.
    for (const QString &path : std::as_const(m_faults))
        m_devbox.clearFault(path);
    m_faults.clear();
    // The registration goes before the desktop whose bus the factory captured is destroyed.
    platform::resetRegistrations();
    m_desktop.reset();
    for (const QString &folder : downloadFolders())
        QDir(folder).removeRecursively();
}

QStringList TestReelsScreen::downloadFolders() const
{
    QStringList folders;
    const QDir temp(m_temp.path());
    for (const QString &name :
         temp.entryList({QString::fromLatin1(filejobs::kDownloadFolderPrefix) + u'*'}, QDir::Dirs | QDir::Hidden))
        folders << temp.filePath(name);
    return folders;
}

std::unique_ptr<ReelsScreen> TestReelsScreen::openScreen()
{
    auto screen = std::make_unique<ReelsScreen>(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()));
    screen->resize(900, 800);
    screen->show();
    // On failure this returns nullptr, so the callers' QVERIFY(screen) fails instead of using a
    // screen that is half loaded.
    if (!QTest::qWaitForWindowExposed(screen.get()))
        return nullptr;
    // Up to 15 s for the first list load to end, whether it succeeds or fails.
    if (!QTest::qWaitFor([&] { return !screen->loading(); }, 15000))
        return nullptr;
    return screen;
}

int TestReelsScreen::rowOf(ReelsScreen *screen, const QString &lastPart) const
{
    const QList<Reel> &reels = screen->reels();
    for (int row = 0; row < reels.size(); ++row) {
        // The match includes the slash, so "trip.avi" does not match a path ending in "xtrip.avi".
        // The function returns -1 when no reel matches.
        if (reels[row].path.endsWith(u'/' + lastPart))
            return row;
    }
    return -1;
}

// What the devbox serves at `url`, fetched past the client's own code.
QByteArray TestReelsScreen::devboxBytes(const QString &url)
{
    QNetworkAccessManager network;
    // Relative reel URLs are resolved against the devbox's address.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_devbox.port())).resolved(QUrl(url)));
    request.setRawHeader("X-OV-Zavudo-Key", ORVANE_TEST_ACCESS_KEY);
    // The reply is declared after the manager, so it is destroyed first.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15000)
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return {};
    return reply->readAll();
}

// The list as the devbox sends it, and answers in its place: its count, its messages.
void TestReelsScreen::load_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<CompanionFrame::Body>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("tiles");
    // Builds a fault that makes the devbox answer the list with this text as the body.
    auto body = [](const char *text) { return QJsonObject{{"mode", "body"}, {"body", QString::fromUtf8(text)}}; };
    const QString signIn = QStringLiteral("Sign in on the main page first, then come back.");
    // An empty fault object means no fault is set and the devbox's own list is served.
    QTest::newRow("the devbox's reels") << QJsonObject() << CompanionFrame::Body::Content << QString()
                                        << QStringLiteral("(12)") << kReels;
    QTest::newRow("an empty list") << body("[]") << CompanionFrame::Body::Message
                                   << QStringLiteral("No videos yet \u2014 generate a movie!") << QString() << 0;
    QTest::newRow("one reel") << body(R"([{"path": "movies/a.avi", "url": "/outputs/movies/a.avi"}])")
                              << CompanionFrame::Body::Content << QString() << QStringLiteral("(1)") << 1;
    QTest::newRow("an object") << body(R"({"reels": []})") << CompanionFrame::Body::Message
                               << QStringLiteral("Could not load videos. The answer is not a JSON array") << QString()
                               << 0;
    // A message ending in a space is checked as a prefix in load(). The rest is the parser's
    // reason, which this test does not pin down.
    QTest::newRow("an element without a path")
        << body(R"([{"name": "a", "path": "movies/a.avi", "url": "/a.avi"}, {"name": "b", "url": "/b.avi"}])")
        << CompanionFrame::Body::Message << QStringLiteral("Could not load videos. ") << QString() << 0;
    QTest::newRow("HTTP 500") << QJsonObject{{"mode", "status"}, {"status", 500}} << CompanionFrame::Body::Message
                              << QStringLiteral("Could not load videos. HTTP 500") << QString() << 0;
    // A 401 status and the sign-in page both lead to the same sign-in message.
    QTest::newRow("HTTP 401") << QJsonObject{{"mode", "status"}, {"status", 401}} << CompanionFrame::Body::Message
                              << signIn << QString() << 0;
    QTest::newRow("the sign-in page") << QJsonObject{{"mode", "page"}} << CompanionFrame::Body::Message << signIn
                                      << QString() << 0;
}

void TestReelsScreen::load()
{
    QFETCH(QJsonObject, fault);
    QFETCH(CompanionFrame::Body, body);
    QFETCH(QString, message);
    QFETCH(QString, count);
    QFETCH(int, tiles);
    if (!fault.isEmpty()) {
        QVERIFY(m_devbox.setFault(QStringLiteral("/api/reels"), fault));
        m_faults << QStringLiteral("/api/reels");
    }
    const auto screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->body(), body);
    // For example, "Could not load videos. " must be followed by at least one more character.
    if (message.endsWith(u' '))
        QVERIFY2(screen->message().startsWith(message) && screen->message().size() > message.size(),
                 qPrintable(screen->message()));
    else
        QCOMPARE(screen->message(), message);
    QCOMPARE(countText(screen.get()), count);
    // The model and the screen's reel list must agree on the count.
    QCOMPARE(screen->grid()->model()->rowCount(), tiles);
    QCOMPARE(screen->reels().size(), tiles);
    QVERIFY(screen->refreshButton()->isEnabled());
    // A message body hides the grid entirely.
    if (body == CompanionFrame::Body::Message)
        QVERIFY(!screen->grid()->isVisibleTo(screen.get()));
}

// Each tile shows its reel: the name ("Video" without one), the heart only for the JSON true, the
// poster where there is one, the film icon where it fails, the bare backing without a thumb_url.
void TestReelsScreen::tilesShowTheReels()
{
    const auto screen = openScreen();
    QVERIFY(screen);
    QAbstractItemModel *model = screen->grid()->model();
    QCOMPARE(model->rowCount(), kReels);
    QStringList names;
    QList<bool> hearts;
    for (int row = 0; row < kReels; ++row) {
        names << model->index(row, 0).data(Qt::DisplayRole).toString();
        hearts << model->index(row, 0).data(ThumbnailModel::FavoriteRole).toBool();
    }
    QCOMPARE(names,
             (QStringList{"Trip to the coast", "Night drive (AVI named .mp4)", "Video", "Poster missing",
                          "Setup (a program, not a video)", "Script (not a video)", "File missing",
                          "<b>Sunset</b> & \"friends\"", "Video", "Forest walk", "City lights", "Snowfall"}));
    QCOMPARE(hearts, (QList<bool>{true, false, false, false, false, false, true, false, false, false, true, false}));

    // As many columns as fit, the last one on the first line too; all twelve in the window, each
    // tile asking for its poster as it is painted.
    ThumbnailGrid *grid = screen->grid();
    // At a width of 900, four columns fit.
    QCOMPARE(grid->columns(), 4);
    QVERIFY(grid->tileSize().width() <= ReelsScreen::kMaxTile);
    // Tile height is derived from the width by the aspect ratio, rounded.
    QCOMPARE(grid->tileSize().height(), qRound(grid->tileSize().width() / ReelsScreen::kAspect));
    QCOMPARE(grid->tileRect(3).top(), grid->tileRect(0).top());
    // The second line starts one gap below the first line's bottom edge.
    QCOMPARE(grid->tileRect(4).top(), grid->tileRect(0).bottom() + 1 + ReelsScreen::kGap);
    QVERIFY(grid->tileRect(3).right() < grid->viewport()->width());
    QCOMPARE(grid->visibleRows().size(), kReels);
    auto *images = screen->findChild<TileImages *>();
    QVERIFY(images);
    const int trip = rowOf(screen.get(), QStringLiteral("trip.avi"));
    const int untitled = rowOf(screen.get(), QStringLiteral("untitled.avi"));
    const int lostPoster = rowOf(screen.get(), QStringLiteral("lost-poster.avi"));
    QVERIFY(trip >= 0 && untitled >= 0 && lostPoster >= 0);
    const QString tripPoster = screen->reels()[trip].thumbUrl;
    const QString lostPosterUrl = screen->reels()[lostPoster].thumbUrl;
    QVERIFY(!tripPoster.isEmpty() && !lostPosterUrl.isEmpty());
    QCOMPARE(screen->reels()[untitled].thumbUrl, QString());
    QCOMPARE(model->index(untitled, 0).data(ThumbnailModel::ImageRole).toString(), QString());
    // Posters are looked up by URL and pixel size: the tile size times the device pixel ratio,
    // rounded up. At ratio 1 that is the tile size itself.
    const qreal ratio = grid->viewport()->devicePixelRatioF();
    const QSize pixels(int(std::ceil(grid->tileSize().width() * ratio)),
                       int(std::ceil(grid->tileSize().height() * ratio)));
    QTRY_VERIFY_WITH_TIMEOUT(images->loadsUnderWay() == 0
                                 && images->look(tripPoster, pixels).state != TileImages::State::Loading
                                 && images->look(lostPosterUrl, pixels).state != TileImages::State::Loading,
                             15000);
    QCOMPARE(images->look(tripPoster, pixels).state, TileImages::State::Shown);
    // The poster that is missing on the server ends Failed, not Shown.
    QCOMPARE(images->look(lostPosterUrl, pixels).state, TileImages::State::Failed);
    QTRY_COMPARE_WITH_TIMEOUT(images->loadsUnderWay(), 0, 15000);

    // Near a tile's upper left corner: the poster's colours, or the dark backing where there is none.
    QApplication::processEvents();
    const QImage shot = screen->grab().toImage();
    grab(screen.get(), QStringLiteral("grid"));
    auto brightness = [&](int row) {
        const QPoint corner = grid->viewport()->mapTo(screen.get(), grid->tileRect(row).topLeft());
        // 14 logical pixels into the tile, scaled by the grab's ratio to physical pixels.
        const QColor colour = shot.pixelColor((QPointF(corner + QPoint(14, 14)) * shot.devicePixelRatio()).toPoint());
        // The brightness is the strongest colour channel, so a dark backing stays low whatever its
        // hue.
        return std::max({colour.red(), colour.green(), colour.blue()});
    };
    QVERIFY2(brightness(trip) > 90, qPrintable(QString::number(brightness(trip))));
    QVERIFY2(brightness(untitled) < 60, qPrintable(QString::number(brightness(untitled))));
    QVERIFY2(brightness(lostPoster) < 60, qPrintable(QString::number(brightness(lostPoster))));
}

// Refresh asks again and shows the new answer; it is disabled while the list loads.
void TestReelsScreen::refreshReloads()
{
    const auto screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->reels().size(), kReels);
    const QString list = QStringLiteral("/api/reels");
    // A baseline, because the shared devbox has already served the list to earlier tests.
    const qsizetype asked = m_devbox.requestsFor(list).size();

    // A stall holds the answer, so the states while loading can be checked synchronously right
    // after the click.
    QVERIFY(m_devbox.setFault(list, {{"mode", "stall"}}));
    m_faults << list;
    screen->refreshButton()->click();
    QVERIFY(screen->loading());
    QVERIFY(!screen->refreshButton()->isEnabled());
    QCOMPARE(screen->body(), CompanionFrame::Body::Busy);
    // The fault is changed while the request is stalled; the request is then expected to end with
    // the empty list.
    QVERIFY(m_devbox.setFault(list, {{"mode", "body"}, {"body", "[]"}}));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 15000);
    QCOMPARE(screen->message(), QStringLiteral("No videos yet \u2014 generate a movie!"));
    QCOMPARE(countText(screen.get()), QString());
    QCOMPARE(screen->grid()->model()->rowCount(), 0);

    QVERIFY(m_devbox.clearFault(list));
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 15000);
    QCOMPARE(screen->body(), CompanionFrame::Body::Content);
    QCOMPARE(countText(screen.get()), QStringLiteral("(12)"));
    QCOMPARE(screen->grid()->model()->rowCount(), kReels);
    // Exactly one request for each of the two refreshes.
    QCOMPARE(m_devbox.requestsFor(list).size(), asked + 2);
}

// A tap fetches the video, saves it byte for byte in a new private folder under the last part of its
// path made safe, with its content's suffix, and hands it to the portal; the name is shown as text.
void TestReelsScreen::playSavesAndHandsOver_data()
{
    QTest::addColumn<QString>("lastPart");
    QTest::addColumn<QString>("how"); // "call", "click", "enter"
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("snack");
    QTest::newRow("an AVI, by a click") << QStringLiteral("trip.avi") << QStringLiteral("click")
                                        << QStringLiteral("trip.avi")
                                        << QStringLiteral("Opening \"Trip to the coast\"\u2026");
    // The content is AVI, so ".avi" is appended to the name as the path gives it.
    QTest::newRow("an AVI named .mp4, by Enter")
        << QStringLiteral("night-drive.mp4") << QStringLiteral("enter") << QStringLiteral("night-drive.mp4.avi")
        << QStringLiteral("Opening \"Night drive (AVI named .mp4)\"\u2026");
    QTest::newRow("without a name") << QStringLiteral("untitled.avi") << QStringLiteral("call")
                                    << QStringLiteral("untitled.avi") << QStringLiteral("Opening \"Video\"\u2026");
    // The backslashes, colon and quotes are stripped from the last part, which becomes
    // "sunset.avi". The snack shows the markup as literal text.
    QTest::newRow("a backslash, a colon and quotes, markup in the name")
        << QStringLiteral("C:\\clips\\sun:\"set\".avi") << QStringLiteral("call") << QStringLiteral("sunset.avi")
        << QStringLiteral("Opening \"<b>Sunset</b> & \"friends\"\"\u2026");
}

void TestReelsScreen::playSavesAndHandsOver()
{
    QFETCH(QString, lastPart);
    QFETCH(QString, how);
    QFETCH(QString, fileName);
    QFETCH(QString, snack);
    const auto screen = openScreen();
    QVERIFY(screen);
    const int row = rowOf(screen.get(), lastPart);
    QVERIFY(row >= 0);
    const Reel reel = screen->reels()[row];
    const QByteArray expected = devboxBytes(reel.url);
    // Confirms that a full-size video body was fetched before comparing it with the saved file.
    QVERIFY(expected.size() > 100'000);
    // The decoded path is the key under which the devbox records requests.
    const QString videoPath = QUrl(reel.url).path(QUrl::FullyDecoded);
    const qsizetype asked = m_devbox.requestsFor(videoPath).size();
    QSignalSpy ended(screen.get(), &ReelsScreen::playEnded);

    ThumbnailGrid *grid = screen->grid();
    if (how == QLatin1String("click")) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(row).center());
    } else if (how == QLatin1String("enter")) {
        grid->setCurrentIndex(grid->model()->index(row, 0));
        QTest::keyClick(grid, Qt::Key_Return);
    } else {
        screen->play(row);
    }
    // The reel is marked as opening at once, before the fetch finishes.
    QCOMPARE(screen->opening(), QSet<QString>{reel.path});
    QTRY_COMPARE_WITH_TIMEOUT(snacks(screen.get()), QStringList{snack}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    // playEnded carries the reel path and an empty error on success.
    QCOMPARE(ended.first(), (QList<QVariant>{reel.path, QString()}));
    QVERIFY(screen->opening().isEmpty());

    // One new private folder, holding only the complete file.
    const QStringList folders = downloadFolders();
    QCOMPARE(folders.size(), 1);
    // The mask keeps the owner, user, group and other bits, so only owner read, write and execute
    // may be set.
    QCOMPARE(QFileInfo(folders.first()).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // Hidden files are listed too, so no partial or temporary file may remain beside the video.
    QCOMPARE(QDir(folders.first()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    const QString saved = QDir(folders.first()).filePath(fileName);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == expected);

    // Handed to the portal, once, without the application chooser: the descriptor names the file.
    const QList<QJsonObject> opened = m_desktop->openFiles();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().value(QStringLiteral("target")).toString(), QFileInfo(saved).canonicalFilePath());
    QCOMPARE(opened.first().value(QStringLiteral("sha256")).toString(), sha256(expected));
    // The options must not ask the portal to show an application chooser.
    QVERIFY(!opened.first().value(QStringLiteral("options")).toObject().value(QStringLiteral("ask")).toBool());
    QCOMPARE(m_defaultOpens, 0);
    // The video was fetched exactly once.
    QCOMPARE(m_devbox.requestsFor(videoPath).size(), asked + 1);
}

// A video that cannot be had, or bytes that are no video, show why; nothing is saved or handed over.
void TestReelsScreen::playFailures_data()
{
    QTest::addColumn<QString>("lastPart");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("404") << QStringLiteral("missing.avi") << QJsonObject() << QStringLiteral("HTTP 404");
    QTest::newRow("a Windows program named .mp4")
        << QStringLiteral("setup.mp4") << QJsonObject() << QStringLiteral("not a video file");
    QTest::newRow("a shell script named .avi")
        << QStringLiteral("run.avi") << QJsonObject() << QStringLiteral("not a video file");
    QTest::newRow("the sign-in page in place of a video")
        << QStringLiteral("trip.avi") << QJsonObject{{"mode", "page"}} << QStringLiteral("not a video file");
    // A server error surfaces as "HTTP 500", just as a 404 surfaces as "HTTP 404".
    QTest::newRow("HTTP 500") << QStringLiteral("trip.avi") << QJsonObject{{"mode", "status"}, {"status", 500}}
                              << QStringLiteral("HTTP 500");
}

void TestReelsScreen::playFailures()
{
    QFETCH(QString, lastPart);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    const auto screen = openScreen();
    QVERIFY(screen);
    const int row = rowOf(screen.get(), lastPart);
    QVERIFY(row >= 0);
    const Reel reel = screen->reels()[row];
    const QString videoPath = QUrl(reel.url).path(QUrl::FullyDecoded);
    // Rows without a fault rely on what the devbox itself serves for that path.
    if (!fault.isEmpty()) {
        QVERIFY(m_devbox.setFault(videoPath, fault));
        m_faults << videoPath;
    }
    const qsizetype asked = m_devbox.requestsFor(videoPath).size();
    QSignalSpy ended(screen.get(), &ReelsScreen::playEnded);
    screen->play(row);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    QCOMPARE(ended.first(), (QList<QVariant>{reel.path, error}));
    QTRY_COMPARE_WITH_TIMEOUT(snacks(screen.get()), QStringList{QStringLiteral("Could not open the video: ") + error},
                              5000);
    QVERIFY(screen->opening().isEmpty());
    QCOMPARE(m_devbox.requestsFor(videoPath).size(), asked + 1);
    // The portal received no OpenFile calls.
    QVERIFY(m_desktop->openFiles().isEmpty());
    QCOMPARE(m_defaultOpens, 0);
    // A download folder may exist, but no file may be left in any of them.
    QStringList files;
    for (const QString &folder : downloadFolders())
        files << QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, QStringList());
}

// While a video is still being fetched (the devbox holds its answer), tapping it again does nothing:
// one request, one file handed over. Once it has opened, a tap fetches it again.
void TestReelsScreen::secondTapWhileFetchingIsIgnored()
{
    const auto screen = openScreen();
    QVERIFY(screen);
    const int row = rowOf(screen.get(), QStringLiteral("forest-walk.avi"));
    QVERIFY(row >= 0);
    const Reel reel = screen->reels()[row];
    const QString videoPath = QUrl(reel.url).path(QUrl::FullyDecoded);
    const qsizetype asked = m_devbox.requestsFor(videoPath).size();
    // Stalled, so the fetch is still running when the second and third taps arrive.
    QVERIFY(m_devbox.setFault(videoPath, {{"mode", "stall"}}));
    m_faults << videoPath;
    QSignalSpy ended(screen.get(), &ReelsScreen::playEnded);
    ThumbnailGrid *grid = screen->grid();

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(row).center());
    QCOMPARE(screen->opening(), QSet<QString>{reel.path});
    // The second tap, by the keyboard this time, and a direct call.
    grid->setCurrentIndex(grid->model()->index(row, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    screen->play(row);
    // Releases the held answer so that the first play can finish.
    QVERIFY(m_devbox.clearFault(videoPath));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    QCOMPARE(ended.first(), (QList<QVariant>{reel.path, QString()}));
    QVERIFY(screen->opening().isEmpty());

    // The marker: a tap after the first play ended is a play of its own, and ends after any extra
    // fetch the ignored taps would have started.
    screen->play(row);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 15000);
    QCOMPARE(ended.last(), (QList<QVariant>{reel.path, QString()}));
    // One request for each of the two plays, none for the ignored taps.
    QCOMPARE(m_devbox.requestsFor(videoPath).size(), asked + 2);
    QCOMPARE(m_desktop->openFiles().size(), 2);
    // Each play gets its own new folder.
    QCOMPARE(downloadFolders().size(), 2);
}

// The user may go back while a video is fetched: it still opens, and the screen that is gone is
// not touched.
void TestReelsScreen::closingDoesNotStopAPlay()
{
    auto screen = openScreen();
    QVERIFY(screen);
    const int row = rowOf(screen.get(), QStringLiteral("city-lights.avi"));
    QVERIFY(row >= 0);
    const Reel reel = screen->reels()[row];
    const QString videoPath = QUrl(reel.url).path(QUrl::FullyDecoded);
    // Read before the stall is set, so the hash can be compared with the file the portal receives.
    const QByteArray expected = devboxBytes(reel.url);
    QVERIFY(!expected.isEmpty());
    QVERIFY(m_devbox.setFault(videoPath, {{"mode", "stall"}}));
    m_faults << videoPath;
    screen->play(row);
    // The screen is destroyed while its fetch is still stalled.
    screen.reset();
    QVERIFY(m_devbox.clearFault(videoPath));
    // The hand-off still happens after the screen is gone; QTRY waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->openFiles().size(), 1, 15000);
    QCOMPARE(m_desktop->openFiles().first().value(QStringLiteral("sha256")).toString(), sha256(expected));
}

QTEST_MAIN(TestReelsScreen)
#include "test_reels_screen.moc"

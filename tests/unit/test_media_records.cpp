/*
 * Unit tests for the gallery and video side. They feed JSON replies to the mediarecords readers
 * and check the fields or the exact error text that come back. They then drive one GalleryPaging
 * object through first loads, next pages, refreshes, favourites and removals. The paging tests
 * pass the request returned by beginLoad or nextPage back to the matching finish call, and that
 * request is how an answer that arrives too late is recognised and refused. The last tests check
 * that videofile picks a suffix from the leading bytes alone, and that mediasave and videofile
 * together turn an appliance path into a local file name.
 */
#include "services/ReplyReader.h"
#include "services/gallery/GalleryPaging.h"
#include "services/gallery/MediaRecords.h"
#include "services/gallery/MediaSave.h"
#include "services/gallery/VideoFile.h"

#include <QTest>

namespace {

// Aborts the whole run on a bad literal, so a typo in a data row shows as a fatal message naming
// the text rather than as a misleading comparison failure further on.
ojson::Value json(const char *text)
{
    std::optional<ojson::Value> value = ojson::parse(QByteArray(text));
    if (!value)
        qFatal("bad test JSON: %s", text);
    return *value;
}

// A page of n images named from `first` on, with a total when given.
OvResult<GalleryPage> page(int first, int n, std::optional<qint64> total)
{
    // Path and url are built from the index, so pages can be told apart by path. For example,
    // first 60 with n 2 gives outputs/images/60.png and outputs/images/61.png. Name is "Image" and
    // favourite is false.
    GalleryPage made;
    for (int i = first; i < first + n; ++i)
        made.images.append(GalleryImage{QStringLiteral("Image"), QStringLiteral("outputs/images/%1.png").arg(i),
                                        QStringLiteral("/img/%1").arg(i), QString(), false, QString()});
    // nullopt here stands for a reply that has no "total" member.
    made.total = total;
    return made;
}

// Keeps the order of the images, so a whole list can be checked with one QCOMPARE.
QStringList paths(const QList<GalleryImage> &images)
{
    QStringList list;
    for (const GalleryImage &image : images)
        list << image.path;
    return list;
}

} // namespace

class TestMediaRecords : public QObject {
    Q_OBJECT
private slots:
    // Each slot with a _data twin runs once per row the twin adds. QFETCH and QTEST read that
    // row's columns by name.
    void galleryImages_data();
    void galleryImages();
    void galleryTotals_data();
    void galleryTotals();
    void reels_data();
    void reels();
    void friendlyErrors_data();
    void friendlyErrors();
    void pagingToTheEnd();
    void pagingWithoutTotal();
    void emptyAndFailedNextPages();
    void aRefreshDropsTheNextPageItReplaced();
    void favouritesAndDeletes();
    void videosByTheirBytes_data();
    void videosByTheirBytes();
    void savedNames_data();
    void savedNames();
};

void TestMediaRecords::galleryImages_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error"); // empty: it reads
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("download");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<QString>("prompt");
    // The only row that sets every member, so each column differs from its default.
    QTest::newRow("everything") << QByteArray(R"({"images": [{"name": "Cat", "path": "outputs/images/cat.png",
        "url": "/img/cat", "download": "/dl/cat", "meta": {"favorite": true, "prompt": "a cat"}}]})")
                                << ""
                                << "Cat"
                                << "/dl/cat" << true << "a cat";
    // A missing name falls back to "Image" and a missing download falls back to the url, as the
    // expected columns show.
    QTest::newRow("no name, no download, no meta") << QByteArray(R"({"images": [{"path": "p", "url": "/u"}]})") << ""
                                                   << "Image"
                                                   << "/u" << false << "";
    // A JSON null is treated like a missing member, not as an error.
    QTest::newRow("nulls take the defaults")
        << QByteArray(R"({"images": [{"name": null, "path": "p", "url": "/u", "download": null, "meta": null}]})") << ""
        << "Image"
        << "/u" << false << "";
    // Only a JSON boolean sets favourite. The text "true" and the number 1 both read as false
    // instead of failing the page.
    QTest::newRow("a favourite as text") << QByteArray(
        R"({"images": [{"path": "p", "url": "/u", "meta": {"favorite": "true"}}]})")
                                         << ""
                                         << "Image"
                                         << "/u" << false << "";
    QTest::newRow("a favourite as a number")
        << QByteArray(R"({"images": [{"path": "p", "url": "/u", "meta": {"favorite": 1}}]})") << ""
        << "Image"
        << "/u" << false << "";
    // Meta that is not an object is ignored as a whole. The same goes for a prompt of the wrong
    // kind below.
    QTest::newRow("meta that is no object")
        << QByteArray(R"({"images": [{"path": "p", "url": "/u", "meta": [true]}]})") << ""
        << "Image"
        << "/u" << false << "";
    QTest::newRow("a prompt that is no text")
        << QByteArray(R"({"images": [{"path": "p", "url": "/u", "meta": {"prompt": 5}}]})") << ""
        << "Image"
        << "/u" << false << "";
    // One bad image fails the whole page even though the image before it reads fine, and the
    // message names the member that is missing.
    QTest::newRow("no path") << QByteArray(R"({"images": [{"path": "p", "url": "/u"}, {"url": "/u"}]})")
                             << "An image has no \"path\" text"
                             << ""
                             << "" << false << "";
    QTest::newRow("a url that is no text")
        << QByteArray(R"({"images": [{"path": "p", "url": 7}]})") << "An image has no \"url\" text"
        << ""
        << "" << false << "";
    QTest::newRow("an image that is no object") << QByteArray(R"({"images": ["p"]})") << "An image is not a JSON object"
                                                << ""
                                                << "" << false << "";
    QTest::newRow("images that are no list") << QByteArray(R"({"images": {}})") << "\"images\" is not a list"
                                             << ""
                                             << "" << false << "";
    // A top-level array is refused before any member is looked at.
    QTest::newRow("a list instead of an object") << QByteArray(R"([])") << "The answer is not a JSON object"
                                                 << ""
                                                 << "" << false << "";
}

void TestMediaRecords::galleryImages()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    const OvResult<GalleryPage> read = mediarecords::galleryPage(json(reply.constData()));
    // Every read failure must be of kind Unreadable, and the text is compared exactly, so
    // rewording a message breaks these rows.
    if (!error.isEmpty()) {
        QVERIFY(!read);
        QCOMPARE(read.error().kind, OvError::Kind::Unreadable);
        QCOMPARE(read.error().text, error);
        return;
    }
    // QVERIFY2 prints the reader's own error text if a row meant to read fails.
    QVERIFY2(read, qPrintable(read.error().text));
    // Each success row lists exactly one image, so checking the first one is enough.
    const GalleryImage &image = read->images.first();
    QTEST(image.name, "name");
    QTEST(image.download, "download");
    QTEST(image.favorite, "favorite");
    QTEST(image.prompt, "prompt");
}

void TestMediaRecords::galleryTotals_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::addColumn<bool>("reads");
    // Numbers are cut toward zero and held between 0 and 2147483647. For example, 130.9 gives 130,
    // -5 gives 0 and 1e300 gives 2147483647.
    QTest::newRow("a whole number") << QByteArray(R"({"total": 130})") << std::optional<qint64>(130) << true;
    QTest::newRow("a fraction is cut") << QByteArray(R"({"total": 130.9})") << std::optional<qint64>(130) << true;
    QTest::newRow("negative: 0") << QByteArray(R"({"total": -5})") << std::optional<qint64>(0) << true;
    QTest::newRow("huge: held") << QByteArray(R"({"total": 1e300})") << std::optional<qint64>(2147483647) << true;
    // A missing or null total stays unset, but a total given as text fails the whole page.
    QTest::newRow("missing") << QByteArray(R"({})") << std::optional<qint64>() << true;
    QTest::newRow("null") << QByteArray(R"({"total": null})") << std::optional<qint64>() << true;
    QTest::newRow("a text fails the page") << QByteArray(R"({"total": "130"})") << std::optional<qint64>() << false;
}

void TestMediaRecords::galleryTotals()
{
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<qint64>, total);
    QFETCH(bool, reads);
    const OvResult<GalleryPage> read = mediarecords::galleryPage(json(reply.constData()));
    // bool(read) is the success flag of the result, and the total is compared only when the page
    // was read.
    QCOMPARE(bool(read), reads);
    if (read)
        QCOMPARE(read->total, total);
}

void TestMediaRecords::reels_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("names");
    // The second video has no name and gets "Video". Its null thumb_url reads as an empty
    // thumbUrl.
    QTest::newRow("a list") << QByteArray(R"([{"name": "Waves", "path": "p/w.mp4", "url": "/v/w", "thumb_url": "/t/w",
        "meta": {"favorite": true}}, {"path": "p/x.mp4", "url": "/v/x", "thumb_url": null}])")
                            << "" << QStringList({"Waves", "Video"});
    // Reels need a top-level list, the reverse of galleryPage, which needs an object.
    QTest::newRow("an object instead of a list")
        << QByteArray(R"({"reels": []})") << "The answer is not a JSON list" << QStringList();
    QTest::newRow("a video without url") << QByteArray(R"([{"path": "p"}])") << "A video has no \"url\" text"
                                         << QStringList();
    // An empty list is a success with no reels, and the checks further down are skipped for it.
    QTest::newRow("empty") << QByteArray("[]") << "" << QStringList();
}

void TestMediaRecords::reels()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    QFETCH(QStringList, names);
    const OvResult<QList<Reel>> read = mediarecords::reels(json(reply.constData()));
    if (!error.isEmpty()) {
        QVERIFY(!read);
        QCOMPARE(read.error().text, error);
        return;
    }
    QVERIFY(read);
    QStringList got;
    for (const Reel &reel : *read)
        got << reel.name;
    QCOMPARE(got, names);
    // These checks fit only the "a list" row, which is the single non-empty success row.
    if (!read->isEmpty()) {
        QVERIFY(read->first().favorite);
        QCOMPARE(read->first().thumbUrl, QStringLiteral("/t/w"));
        QCOMPARE(read->last().thumbUrl, QString());
    }
}

void TestMediaRecords::friendlyErrors_data()
{
    QTest::addColumn<OvError>("error");
    QTest::addColumn<QString>("shown");
    // A 401 status and a NotSignedIn error both show the sign-in text alone, without the caller's
    // prefix.
    QTest::newRow("401") << OvError::status(401) << replyreader::kSignInText;
    QTest::newRow("the sign-in page") << OvError{OvError::Kind::NotSignedIn, replyreader::kSignInText}
                                      << replyreader::kSignInText;
    // Other errors are shown as the caller's prefix followed by "HTTP <status>" or by the error's
    // own text.
    QTest::newRow("500") << OvError::status(500) << "Could not load videos. HTTP 500";
    QTest::newRow("unreadable") << OvError{OvError::Kind::Unreadable, "The answer is not a JSON list"}
                                << "Could not load videos. The answer is not a JSON list";
}

void TestMediaRecords::friendlyErrors()
{
    QFETCH(OvError, error);
    QFETCH(QString, shown);
    QCOMPARE(mediarecords::friendlyError(error, QStringLiteral("Could not load videos. ")), shown);
}

void TestMediaRecords::pagingToTheEnd()
{
    // A fresh object already reports loading() before beginLoad is called.
    GalleryPaging paging;
    QVERIFY(paging.loading());
    // A first load always asks from offset 0.
    const GalleryPaging::Request first = paging.beginLoad();
    QCOMPARE(first.offset, 0);
    QVERIFY(!paging.nextPage(0)); // nothing while the first page loads
    QVERIFY(paging.finishLoad(first, page(0, 60, 130)));
    QCOMPARE(paging.total(), 130);
    // nextPage takes the pixels left below the view and asks only when 600 or fewer remain. So 601
    // gives nothing, while 600 gives offset 60, which is the count of images held.
    QVERIFY(!paging.nextPage(601)); // more than 600 px left below
    std::optional<GalleryPaging::Request> next = paging.nextPage(600);
    QVERIFY(next);
    QCOMPARE(next->offset, 60);
    // While one next page is outstanding, further calls return nothing, even at distance 0.
    QVERIFY(!paging.nextPage(0)); // one at a time
    QVERIFY(paging.finishNextPage(*next, page(60, 60, 130)));
    next = paging.nextPage(10);
    QCOMPARE(next->offset, 120);
    // After 60 + 60 + 10 = 130 images, the count equals the total kept from earlier pages, so no
    // further page is asked.
    QVERIFY(paging.finishNextPage(*next, page(120, 10, std::nullopt))); // "total" kept
    QCOMPARE(paging.images().size(), 130);
    QCOMPARE(paging.total(), 130);
    QVERIFY(!paging.nextPage(0)); // all there
}

void TestMediaRecords::pagingWithoutTotal()
{
    // Without any total, the total is taken as the count loaded, here 25, so the list counts as
    // complete.
    GalleryPaging paging;
    const GalleryPaging::Request first = paging.beginLoad();
    QVERIFY(paging.finishLoad(first, page(0, 25, std::nullopt)));
    QCOMPARE(paging.total(), 25);
    QVERIFY(!paging.nextPage(0));
}

void TestMediaRecords::emptyAndFailedNextPages()
{
    GalleryPaging paging;
    QVERIFY(paging.finishLoad(paging.beginLoad(), page(0, 60, 200)));
    // An empty page and a failed request end the same way. finishNextPage returns false, nothing
    // is added, the total stays 200 (the empty page's 500 is not taken) and no error is set.
    for (const OvResult<GalleryPage> &answer : {page(60, 0, 500), OvResult<GalleryPage>(OvError::status(500))}) {
        const std::optional<GalleryPaging::Request> next = paging.nextPage(0);
        QVERIFY(next);
        QVERIFY(!paging.finishNextPage(*next, answer));
        QCOMPARE(paging.images().size(), 60);
        QCOMPARE(paging.total(), 200);
        QVERIFY(!paging.error());
    }
    // The next look asks again.
    QCOMPARE(paging.nextPage(0)->offset, 60);
}

void TestMediaRecords::aRefreshDropsTheNextPageItReplaced()
{
    GalleryPaging paging;
    QVERIFY(paging.finishLoad(paging.beginLoad(), page(0, 60, 130)));
    // This request is taken from the first list, at offset 60, before the refresh.
    const std::optional<GalleryPaging::Request> stale = paging.nextPage(0);
    QVERIFY(stale);
    // beginLoad while a next page is outstanding starts a new first load. It does not wait for
    // that next page.
    const GalleryPaging::Request refresh = paging.beginLoad();
    QVERIFY(paging.finishLoad(refresh, page(0, 60, 130)));
    // The page asked before the Refresh arrives after it: dropped, no doubles.
    QVERIFY(!paging.finishNextPage(*stale, page(60, 60, 130)));
    // Only the refreshed first page's 60 images are held.
    QCOMPARE(paging.images().size(), 60);
    // And the way is open for the new list's own next page.
    QCOMPARE(paging.nextPage(0)->offset, 60);
    // A first page answered after a newer one was asked is stale too.
    const GalleryPaging::Request older = paging.beginLoad();
    // Two first loads in a row: only the newer request counts.
    const GalleryPaging::Request newer = paging.beginLoad();
    // The older answer is refused, and loading stays on until the newer one answers.
    QVERIFY(!paging.finishLoad(older, page(0, 3, 3)));
    QVERIFY(paging.loading());
    // An error answer to the current request is still accepted, so finishLoad returns true, and a
    // 401 sets error() to the sign-in text.
    QVERIFY(paging.finishLoad(newer, OvError::status(401)));
    QCOMPARE(paging.error().value_or(QString()), replyreader::kSignInText);
    QCOMPARE(paging.images().size(), 60); // kept under the message
}

void TestMediaRecords::favouritesAndDeletes()
{
    GalleryPaging paging;
    // setFavorite finds the image by path and returns whether any image matched.
    QVERIFY(paging.finishLoad(paging.beginLoad(), page(0, 1, 1)));
    QVERIFY(paging.setFavorite(QStringLiteral("outputs/images/0.png"), true));
    QVERIFY(paging.images().first().favorite);
    QVERIFY(!paging.setFavorite(QStringLiteral("gone"), true));
    // Removing by path takes one off the total, 1 to 0. A second removal of the same path matches
    // nothing, returns false and leaves the total alone.
    QVERIFY(paging.remove(QStringLiteral("outputs/images/0.png")));
    QCOMPARE(paging.total(), 0);
    QVERIFY(paging.images().isEmpty());
    QVERIFY(!paging.remove(QStringLiteral("outputs/images/0.png")));
    QCOMPARE(paging.total(), 0);
    QCOMPARE(paths(paging.images()), QStringList());

    // An appliance that counted none while listing one: the count stays at 0.
    QVERIFY(paging.finishLoad(paging.beginLoad(), page(0, 1, 0)));
    // The image is still removed, and the total, already 0, does not go below 0.
    QVERIFY(paging.remove(QStringLiteral("outputs/images/0.png")));
    QCOMPARE(paging.total(), 0);
}

void TestMediaRecords::videosByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix"); // empty: refused
    // The explicit size is needed because the literal holds NUL bytes, and the sized QByteArray
    // constructor copies past them. The 32 zero bytes pad each header.
    QByteArray avi("RIFF\x24\0\0\0AVI LIST", 16);
    avi += QByteArray(32, '\0');
    // The literal is split so that the hex escape does not absorb the hex letter that follows. The
    // same applies to the program row below.
    QByteArray mp4("\0\0\0\x18"
                   "ftypisom\0\0\x02\0isomiso2",
                   24);
    mp4 += QByteArray(32, '\0');
    QTest::newRow("an AVI") << avi << ".avi";
    QTest::newRow("an MP4") << mp4 << ".mp4";
    // Web pages, plain text, executables and an empty buffer all give no suffix.
    QTest::newRow("a page") << QByteArray("<!doctype html><html><body>hi</body></html>") << "";
    QTest::newRow("a text") << QByteArray("just words\n") << "";
    QTest::newRow("a program") << QByteArray("\x7F"
                                             "ELF\x02\x01\x01\0",
                                             8)
            + QByteArray(56, '\0')
                               << "";
    QTest::newRow("a Windows program") << QByteArray("MZ\x90\0\x03\0\0\0", 8) + QByteArray(56, '\0') << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void TestMediaRecords::videosByTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    // value_or turns a refusal into the empty suffix column.
    QCOMPARE(videofile::suffixFor(bytes).value_or(QString()), suffix);
}

void TestMediaRecords::savedNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("video"); // the bytes are an AVI; else a text
    QTest::addColumn<QString>("name"); // empty: refused
    QTest::newRow("a photo") << "outputs/images/cat.png" << false << "cat.png";
    QTest::newRow("a backslash and a colon") << "C:\\renders\\harbour:dawn.png" << false << "harbourdawn.png";
    QTest::newRow("a trailing slash") << "outputs/images/album/" << false << "download";
    QTest::newRow("a quotation mark") << "movies/\"best\".avi" << true << "best.avi";
    QTest::newRow("a video under its own suffix") << "movies/2025/trip.avi" << true << "trip.avi";
    QTest::newRow("a video under another type's suffix") << "movies/2025/trip.mp4" << true << "trip.mp4.avi";
    QTest::newRow("a video without a suffix") << "movies/trip" << true << "trip.avi";
    QTest::newRow("a video named as a program") << "movies/trip.exe" << true << "trip.exe.avi";
    QTest::newRow("not a video") << "movies/trip.avi" << false << "";
}

// The file a photo or video is saved under: the path's last part made safe; a video only as one,
// under its content's suffix, so the desktop opens it as a video whatever the appliance called it.
void TestMediaRecords::savedNames()
{
    QFETCH(QString, path);
    QFETCH(bool, video);
    QFETCH(QString, name);
    // The same AVI start as in videosByTheirBytes, so savedName sees a video.
    QByteArray avi("RIFF\x24\0\0\0AVI LIST", 16);
    avi += QByteArray(32, '\0');
    const QByteArray bytes = video ? avi : QByteArray("just words\n");
    // The last path part is kept. Backslashes count as separators, colons and quotation marks are
    // dropped, and a path ending in a slash gives "download".
    const QString safe = mediasave::fileNameFor(path);
    // savedName adds the content's suffix unless the name already ends with it. So trip.mp4
    // becomes trip.mp4.avi, trip becomes trip.avi, and bytes that are not a video give no name.
    if (video || name.isEmpty())
        QCOMPARE(videofile::savedName(safe, bytes).value_or(QString()), name);
    else
        QCOMPARE(safe, name);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp. The macro builds
// a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestMediaRecords)
#include "test_media_records.moc"

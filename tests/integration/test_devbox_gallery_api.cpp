// The development appliance's gallery and reels as the photos and videos screens use them, against the
// real devbox: paging and "total", the seeded shapes of the records, images that decode to the size
// they state, favourites and deletes per user, videos whose bytes are a video (and two that are not),
// who may read them, and the fault switch on their paths.
#include "DevboxBrowser.h"
#include "DevboxProcess.h"

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QSet>
#include <QTest>
#include <QtEndian>

using devboxbrowser::Answer;
using devboxbrowser::Browser;

namespace {
// Drives a running devbox over HTTP through Browser sessions to check the gallery listing, its
// image files, the favourite and delete writes, the reels list and its files, sign-in gating, and
// the fault switch. Each test builds its own Appliance, which starts the devbox with that test's
// command-line switches and signs in demo, so no state carries over from one row to the next.
// Requests go through Appliance::page, images and post, which default to demo but take another
// Browser for per-user checks. member and withPath pick values out of the returned records.
// aviFacts walks the RIFF chunks of a served video so its header and index can be compared with
// the seeded file.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
// Every request in this file sends this header. signedOutGetsTheSignInPage shows that it passes
// the gate but does not, on its own, make a session.
const devboxbrowser::Headers kWithKey{{"X-OV-Zavudo-Key", kAccessKey}};
const QString kGallery = QStringLiteral("/api/gallery");
const QString kFavourite = QStringLiteral("/api/gallery/favorite");
const QString kDelete = QStringLiteral("/api/gallery/delete");
const QString kReels = QStringLiteral("/api/reels");
// The paging rows expect this path first on any page that starts at offset 0, whatever the gallery
// size.
const QString kCat = QStringLiteral("outputs/images/cat.png");
// The seeded record used as a non-favourite and as the image demo deletes in deleteRemoves.
const QString kMarkup = QStringLiteral("outputs/images/markup.png");

// Signs in with the password equal to the user name. Success is judged only by a 303 redirect, so
// a sign-in page answered with 200 counts as failure.
bool signIn(Browser &browser, const QString &user)
{
    return browser
               .postForm(QStringLiteral("/login"), {{QStringLiteral("user"), user}, {QStringLiteral("password"), user}},
                         kWithKey)
               .status
        == 303;
}

QByteArray pathBody(const QString &path)
{
    // Compact form matters: favouriteFlips compares the logged request body byte for byte with
    // this output.
    return QJsonDocument(QJsonObject{{"path", path}}).toJson(QJsonDocument::Compact);
}

// Keeps the listing order and yields an empty string for a record without a string path, so counts
// stay aligned with the array.
QStringList pathsOf(const QJsonArray &images)
{
    QStringList paths;
    for (const QJsonValue &image : images)
        paths << image.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

// Returns the first record whose path matches, or an empty object when none does. Callers treat
// empty as not found.
QJsonObject withPath(const QJsonArray &records, const QString &path)
{
    for (const QJsonValue &record : records) {
        if (record.toObject().value(QStringLiteral("path")).toString() == path)
            return record.toObject();
    }
    return {};
}

// The devbox and a visitor signed in as demo.
struct Appliance {
    // Owns the server process for the life of the test. Leaving the scope ends it, which is what
    // gives catIsByteStable two separate runs.
    DevboxProcess devbox;
    // Created only after the devbox reports its port, so it is null until start succeeds.
    std::unique_ptr<Browser> demo;

    bool start(const QStringList &arguments = {})
    {
        QString error;
        // A failed start is reported through the warning and a false return, which the tests turn
        // into a QVERIFY failure.
        if (!devbox.start(arguments, 0, false, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        demo = std::make_unique<Browser>(devbox.port());
        // The start counts as successful only if demo also gets its 303, so every test may assume
        // a signed-in demo.
        return signIn(*demo, QStringLiteral("demo"));
    }
    Answer page(const QString &query, Browser *who = nullptr)
    {
        // A null who means demo. The query string is appended as given, including an empty one,
        // which the "no query" row relies on.
        return (who ? who : demo.get())->get(kGallery + query, kWithKey);
    }
    // Every image the user has (at most 200: the largest page).
    QJsonArray images(Browser *who = nullptr)
    {
        // One request with the largest accepted limit. pagesTileTheGallery compares its order with
        // three pages of 60, which only holds while the gallery has at most 200 images.
        return page(QStringLiteral("?limit=200&offset=0"), who).json().value(QStringLiteral("images")).toArray();
    }
    Answer post(const QString &target, const QByteArray &body, Browser *who = nullptr)
    {
        // All writes are JSON posts with the key header, sent as demo unless another browser is
        // passed.
        return (who ? who : demo.get())->post(target, body, "application/json", kWithKey);
    }
    // A body that is not a JSON array parses to an empty array here, so a wrong shape shows up as
    // an out-of-range index in the caller.
    QJsonArray reels() { return QJsonDocument::fromJson(demo->get(kReels, kWithKey).body).array(); }
};

QJsonValue absent()
{
    // QJsonObject::value returns this same undefined value for a missing key, so comparing against
    // it checks that a member is absent rather than null.
    return QJsonValue(QJsonValue::Undefined);
}

// A member of a record by a path of keys ("meta/favorite"); undefined when any step is missing.
QJsonValue member(const QJsonObject &record, const QString &keys)
{
    QJsonValue value = record;
    // With "meta/favorite" on a record whose meta is null, the second step finds a non-object and
    // returns undefined. That is how the "meta null" rows differ from rows where meta holds an
    // object.
    for (const QString &key : keys.split(QLatin1Char('/'))) {
        if (!value.isObject())
            return absent();
        value = value.toObject().value(key);
    }
    return value;
}

// The AVI's main header values and how many of its index entries point at a frame chunk in "movi".
struct AviFacts {
    // The following fields are read from the avih header at byte offsets 16, 32 and 36 of its
    // data, which are total frames, width and height in the AVI main header layout.
    quint32 frames = 0;
    quint32 width = 0;
    quint32 height = 0;
    // Counts only index entries whose chunk checks out, so a file with 24 frames in its header but
    // a broken index shows fewer here.
    int indexedFrames = 0;
};
std::optional<AviFacts> aviFacts(const QByteArray &bytes)
{
    // Reads four little-endian bytes at a byte offset, as RIFF stores every size and header field.
    const auto u32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // The RIFF size counts everything after its first 8 bytes. For example, a 1000-byte file must
    // state 992, so a truncated or padded download is rejected here.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "AVI "
        || u32(4) != quint32(bytes.size() - 8))
        return std::nullopt;
    AviFacts facts;
    qsizetype movi = -1;
    // Only top-level chunks after the 12-byte RIFF/AVI preamble are walked. hdrl and movi are
    // recognised by the list type that follows the LIST size.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        // A chunk that claims more bytes than remain makes the whole file invalid, rather than
        // being skipped.
        if (at + 8 + qsizetype(size) > bytes.size())
            return std::nullopt;
        if (id == "LIST" && bytes.mid(at + 8, 4) == "hdrl") {
            // The avih chunk must be the first thing inside hdrl. avih+8 is where its data starts,
            // after its own id and size.
            const qsizetype avih = at + 12;
            if (bytes.mid(avih, 4) != "avih")
                return std::nullopt;
            facts.frames = u32(avih + 8 + 16);
            facts.width = u32(avih + 8 + 32);
            facts.height = u32(avih + 8 + 36);
        } else if (id == "LIST" && bytes.mid(at + 8, 4) == "movi") {
            // Index offsets are taken relative to the position of the "movi" list type, so this
            // position is kept for the idx1 pass.
            movi = at + 8;
        } else if (id == "idx1" && movi >= 0) {
            // Each index entry is 16 bytes: chunk id, flags, offset at +8, size at +12. A trailing
            // partial entry is not read.
            for (qsizetype entry = at + 8; entry + 16 <= at + 8 + qsizetype(size); entry += 16) {
                const qsizetype chunk = movi + u32(entry + 8);
                // An entry counts when it names a stream-0 frame chunk, the chunk at its offset
                // has the same id and the same stated size, and the chunk's data ends inside the
                // file.
                if (bytes.mid(entry, 4) == "00db" && bytes.mid(chunk, 4) == "00db" && u32(chunk + 4) == u32(entry + 12)
                    && chunk + 8 + u32(entry + 12) <= bytes.size())
                    ++facts.indexedFrames;
            }
        }
        // RIFF chunks are padded to an even length. A 13-byte chunk advances 8 + 13 + 1 = 22
        // bytes.
        at += 8 + size + (size % 2);
    }
    return facts;
}
} // namespace

// Each slot with a matching _data slot runs once per row QTest adds there, and each row starts a
// fresh devbox.
class TestDevboxGalleryApi : public QObject {
    Q_OBJECT
private slots:
    void paging_data();
    void paging();
    void pagesTileTheGallery();
    void total_data();
    void total();
    void badQueries_data();
    void badQueries();
    void seededShapes_data();
    void seededShapes();
    void imagesDecodeAtTheirStatedSize_data();
    void imagesDecodeAtTheirStatedSize();
    void catIsByteStable();
    void favouriteFlips_data();
    void favouriteFlips();
    void deleteRemoves();
    void deletingTheOnlyImage();
    void refusedWrites_data();
    void refusedWrites();
    void reelsList_data();
    void reelsList();
    void reelFiles_data();
    void reelFiles();
    void signedOutGetsTheSignInPage_data();
    void signedOutGetsTheSignInPage();
    void faultSwitchOnAGalleryPath_data();
    void faultSwitchOnAGalleryPath();
};

void TestDevboxGalleryApi::paging_data()
{
    QTest::addColumn<QString>("images"); // --gallery-images
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first"); // the first image's path

    // The rows imply the image at zero-based offset k is gen- followed by k+1 in five digits from
    // offset 60 on. For example, offset 120 gives gen-00121, and with 130 images only offsets 120
    // to 129 remain, hence 10.
    QTest::newRow("130: first page") << "130"
                                     << "?limit=60&offset=0" << 60 << kCat;
    QTest::newRow("130: offset 60") << "130"
                                    << "?limit=60&offset=60" << 60 << "outputs/images/gen-00061.png";
    QTest::newRow("130: offset 120, the last 10") << "130"
                                                  << "?limit=60&offset=120" << 10 << "outputs/images/gen-00121.png";
    QTest::newRow("130: offset 130, nothing") << "130"
                                              << "?limit=60&offset=130" << 0 << QString();
    // Nine digits are accepted and simply past the end. badQueries shows that ten digits are
    // refused with 400.
    QTest::newRow("130: far past the end") << "130"
                                           << "?limit=60&offset=999999999" << 0 << QString();
    QTest::newRow("no query: 60 from 0") << "130"
                                         << "" << 60 << kCat;
    // With 300 images and limit 1000, the answer stops at 200, the largest page.
    QTest::newRow("limit past 200 gives 200") << "300"
                                              << "?limit=1000&offset=0" << 200 << kCat;
    QTest::newRow("limit 0") << "130"
                             << "?limit=0&offset=0" << 0 << QString();
    QTest::newRow("25 in one page") << "25"
                                    << "?limit=60&offset=0" << 25 << kCat;
    // An empty image count starts the devbox without --gallery-images. paging then expects the
    // default total of 300.
    QTest::newRow("default of 300: offset 240") << ""
                                                << "?limit=60&offset=240" << 60 << "outputs/images/gen-00241.png";
    QTest::newRow("default of 300: offset 299") << ""
                                                << "?limit=60&offset=299" << 1 << "outputs/images/gen-00300.png";
    // 10000 - 9960 = 40 images left, the first at offset 9960, so gen-09961.
    QTest::newRow("10,000: the last page") << "10000"
                                           << "?limit=60&offset=9960" << 40 << "outputs/images/gen-09961.png";
    QTest::newRow("none") << "0"
                          << "?limit=60&offset=0" << 0 << QString();
}

void TestDevboxGalleryApi::paging()
{
    QFETCH(QString, images);
    QFETCH(QString, query);
    QFETCH(int, count);
    QFETCH(QString, first);

    Appliance appliance;
    // The switch is passed only when the row names a count, so the default rows exercise the
    // built-in gallery size.
    QVERIFY(
        appliance.start(images.isEmpty() ? QStringList() : QStringList{QStringLiteral("--gallery-images"), images}));
    const Answer answer = appliance.page(query);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("application/json"));
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    // Checked on raw bytes, not parsed JSON: "images" must be the first member of the object,
    // which deletingTheOnlyImage also pins down.
    QVERIFY2(answer.body.startsWith("{\"images\":["), answer.body.left(40).constData());
    const QJsonArray list = answer.json().value(QStringLiteral("images")).toArray();
    QCOMPARE(list.size(), count);
    // total is the whole gallery size, not the page size. It is 130 even for the empty page at
    // offset 999999999.
    QCOMPARE(answer.json().value(QStringLiteral("total")), QJsonValue(images.isEmpty() ? 300 : images.toInt()));
    // Empty pages have no first path to check. Their rows carry an empty string that is never
    // read.
    if (count > 0)
        QCOMPARE(list.first().toObject().value(QStringLiteral("path")).toString(), first);
}

void TestDevboxGalleryApi::pagesTileTheGallery()
{
    // 60 + 60 + 10 of 130, as a client pages by 60: each image once, in order, and nothing after.
    Appliance appliance;
    QVERIFY(appliance.start({QStringLiteral("--gallery-images"), QStringLiteral("130")}));
    QStringList paths;
    QList<int> sizes;
    // Offsets 0, 60 and 120 are requested. The next step would be 180, past 130, so exactly three
    // pages are fetched.
    for (int offset = 0; offset <= 130; offset += 60) {
        const QJsonObject page = appliance.page(QStringLiteral("?limit=60&offset=%1").arg(offset)).json();
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 130);
        sizes << int(page.value(QStringLiteral("images")).toArray().size());
        paths << pathsOf(page.value(QStringLiteral("images")).toArray());
    }
    QCOMPARE(sizes, (QList<int>{60, 60, 10}));
    // A set of 130 distinct paths from 130 results proves no image repeats across page boundaries.
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 130);
    // The concatenated pages must equal the single large page in order, so paging neither skips
    // nor reorders.
    QCOMPARE(pathsOf(appliance.images()), paths);
    QCOMPARE(appliance.page(QStringLiteral("?limit=60&offset=130")).json().value("images").toArray().size(), 0);
}

void TestDevboxGalleryApi::total_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QJsonValue>("total");

    // "count" gives the real count, "absent" omits the member, and "null" sends JSON null. The
    // images are served in full in every mode.
    QTest::newRow("count") << "count" << QJsonValue(25);
    QTest::newRow("absent") << "absent" << absent();
    QTest::newRow("null") << "null" << QJsonValue(QJsonValue::Null);
}

void TestDevboxGalleryApi::total()
{
    QFETCH(QString, mode);
    QFETCH(QJsonValue, total);

    Appliance appliance;
    QVERIFY(appliance.start(
        {QStringLiteral("--gallery-images"), QStringLiteral("25"), QStringLiteral("--gallery-total"), mode}));
    const QJsonObject page = appliance.page(QStringLiteral("?limit=60&offset=0")).json();
    QCOMPARE(page.value(QStringLiteral("images")).toArray().size(), 25);
    // Comparing QJsonValues means an absent total must read as undefined, not as null or 0.
    QCOMPARE(page.value(QStringLiteral("total")), total);
}

void TestDevboxGalleryApi::badQueries_data()
{
    QTest::addColumn<QString>("query");

    QTest::newRow("limit a word") << "?limit=sixty&offset=0";
    // Each row is a query a strict parser of non-negative decimal integers refuses: a sign, a
    // fraction, an empty value, or ten digits.
    QTest::newRow("offset negative") << "?limit=60&offset=-1";
    QTest::newRow("offset with a sign") << "?limit=60&offset=+60";
    QTest::newRow("limit a fraction") << "?limit=60.5&offset=0";
    QTest::newRow("offset empty") << "?limit=60&offset=";
    QTest::newRow("offset of ten digits") << "?limit=60&offset=1000000000";
}

void TestDevboxGalleryApi::badQueries()
{
    QFETCH(QString, query);

    Appliance appliance;
    QVERIFY(appliance.start());
    const Answer answer = appliance.page(query);
    QCOMPARE(answer.status, 400);
    // Every refusal must carry a non-empty error string in a JSON body, not just the status.
    QVERIFY(!answer.json().value(QStringLiteral("error")).toString().isEmpty());
}

void TestDevboxGalleryApi::seededShapes_data()
{
    QTest::addColumn<QString>("path");
    // The expected value is compared by exact JSON type, so true, "true" and 1 are three different
    // results.
    QTest::addColumn<QString>("key"); // "meta/favorite" reads into "meta"
    QTest::addColumn<QJsonValue>("expected"); // undefined: the member is absent

    QTest::newRow("cat's url") << kCat << "url" << QJsonValue("/outputs/images/cat.png");
    QTest::newRow("cat's download") << kCat << "download" << QJsonValue("/outputs/images/cat.png?download=1");
    QTest::newRow("cat is a favourite") << kCat << "meta/favorite" << QJsonValue(true);
    QTest::newRow("cat's prompt") << kCat << "meta/prompt" << QJsonValue("A ginger cat asleep on a sunny windowsill");
    QTest::newRow("markup in a name") << kMarkup << "name"
                                      << QJsonValue("<b>Bold</b> & <i>italic</i> <script>alert(1)</script>");
    QTest::newRow("markup in a prompt") << kMarkup << "meta/prompt"
                                        << QJsonValue("<img src=x onerror=alert(1)> & \"quotes\" <br> too");
    const QString harbour = QStringLiteral("outputs/images/C:\\renders\\harbour:dawn.png");
    // The characters ':' and '\' are percent-encoded as %3A and %5C in the url, while the path in
    // the record keeps them raw.
    QTest::newRow("backslashes and colons, encoded in the url")
        << harbour << "url" << QJsonValue("/outputs/images/C%3A%5Crenders%5Charbour%3Adawn.png");
    // A path ending in "/" gets no download link at all, yet imagesDecodeAtTheirStatedSize still
    // serves it as a 512 x 512 PNG.
    QTest::newRow("a path ending in a slash, without download") << "outputs/images/album/"
                                                                << "download" << absent();
    QTest::newRow("no name") << "outputs/images/no-name.png"
                             << "name" << absent();
    QTest::newRow("no meta") << "outputs/images/no-name.png"
                             << "meta" << absent();
    QTest::newRow("name null") << "outputs/images/nulls.png"
                               << "name" << QJsonValue(QJsonValue::Null);
    QTest::newRow("download null") << "outputs/images/nulls.png"
                                   << "download" << QJsonValue(QJsonValue::Null);
    QTest::newRow("meta null") << "outputs/images/nulls.png"
                               << "meta" << QJsonValue(QJsonValue::Null);
    // Favourite flags stored as the string "true" or the number 1 are listed as stored.
    // favouriteFlips shows that they do not count as favourites.
    QTest::newRow("favourite as text") << "outputs/images/favourite-text.png"
                                       << "meta/favorite" << QJsonValue("true");
    QTest::newRow("prompt null") << "outputs/images/favourite-text.png"
                                 << "meta/prompt" << QJsonValue(QJsonValue::Null);
    QTest::newRow("favourite as a number") << "outputs/images/favourite-number.png"
                                           << "meta/favorite" << QJsonValue(1);
    QTest::newRow("prompt empty") << "outputs/images/favourite-number.png"
                                  << "meta/prompt" << QJsonValue("");
    // An empty meta object is distinct from the absent and null meta of no-name.png and nulls.png.
    QTest::newRow("meta empty") << "outputs/images/empty-meta.png"
                                << "meta" << QJsonValue(QJsonObject());
    QTest::newRow("landscape") << "outputs/images/landscape.png"
                               << "width" << QJsonValue(768);
    QTest::newRow("portrait") << "outputs/images/portrait.png"
                              << "height" << QJsonValue(768);
    QTest::newRow("generated, favourite") << "outputs/images/gen-00016.png"
                                          << "meta/favorite" << QJsonValue(true);
    // gen-00014 has a meta object without a favourite member, so the lookup is undefined rather
    // than false.
    QTest::newRow("generated, meta without favourite") << "outputs/images/gen-00014.png"
                                                       << "meta/favorite" << absent();
    QTest::newRow("generated, without download") << "outputs/images/gen-00016.png"
                                                 << "download" << absent();
    QTest::newRow("generated, meta null") << "outputs/images/gen-00017.png"
                                          << "meta" << QJsonValue(QJsonValue::Null);
    QTest::newRow("generated, wide") << "outputs/images/gen-00014.png"
                                     << "width" << QJsonValue(768);
}

void TestDevboxGalleryApi::seededShapes()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonObject image = withPath(appliance.images(), path);
    // Fails with the path in the message when the seeded record is missing, before member could
    // report a misleading undefined.
    QVERIFY2(!image.isEmpty(), qPrintable(path));
    QCOMPARE(member(image, key), expected);
}

void TestDevboxGalleryApi::imagesDecodeAtTheirStatedSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("cat") << kCat << QSize(512, 512);
    QTest::newRow("landscape") << "outputs/images/landscape.png" << QSize(768, 512);
    QTest::newRow("portrait") << "outputs/images/portrait.png" << QSize(512, 768);
    QTest::newRow("backslashes and colons") << "outputs/images/C:\\renders\\harbour:dawn.png" << QSize(512, 512);
    QTest::newRow("a path ending in a slash") << "outputs/images/album/" << QSize(512, 512);
    QTest::newRow("generated, wide") << "outputs/images/gen-00014.png" << QSize(768, 512);
    QTest::newRow("generated, tall") << "outputs/images/gen-00018.png" << QSize(512, 768);
    QTest::newRow("generated") << "outputs/images/gen-00200.png" << QSize(512, 512);
}

void TestDevboxGalleryApi::imagesDecodeAtTheirStatedSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonObject image = withPath(appliance.images(), path);
    // The sizes stated in the listing are checked first, then the decoded image must match them,
    // so both listing and file agree.
    QCOMPARE(QSize(image.value("width").toInt(), image.value("height").toInt()), size);
    const Answer answer = appliance.demo->get(image.value("url").toString(), kWithKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("image/png"));
    // The content type was checked above, but decoding is forced as PNG so a mislabelled body
    // fails here rather than being sniffed as something else.
    const QImage decoded = QImage::fromData(answer.body, "PNG");
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), size);
    // Not one colour: neighbouring images differ, and a tile shows which one it is.
    QVERIFY(decoded.pixel(0, 0) != decoded.pixel(size.width() / 2, size.height() / 2));
    // Made on request, the same each time; its download the same bytes.
    QCOMPARE(appliance.demo->get(image.value("url").toString(), kWithKey).body, answer.body);
    // Records whose download is absent or null skip this check. Only string downloads must serve
    // the same bytes as the url.
    if (image.value("download").isString())
        QCOMPARE(appliance.demo->get(image.value("download").toString(), kWithKey).body, answer.body);
}

void TestDevboxGalleryApi::catIsByteStable()
{
    // The same bytes from every request and every run: a client's saved copy can be compared with them.
    QByteArray first;
    // Each pass builds and destroys its own Appliance, so the second comparison is across two
    // server starts, not two requests to one server.
    for (int run = 0; run < 2; ++run) {
        Appliance appliance;
        QVERIFY(appliance.start());
        const Answer byUrl = appliance.demo->get(QStringLiteral("/outputs/images/cat.png"), kWithKey);
        const Answer byDownload = appliance.demo->get(QStringLiteral("/outputs/images/cat.png?download=1"), kWithKey);
        QCOMPARE(byUrl.status, 200);
        QCOMPARE(byDownload.body, byUrl.body);
        if (run == 0)
            first = byUrl.body;
        QCOMPARE(byUrl.body, first);
    }
    // Checked once after both runs, on the first run's bytes, which the second run has already
    // been shown to equal.
    QCOMPARE(QImage::fromData(first, "PNG").size(), QSize(512, 512));
}

void TestDevboxGalleryApi::favouriteFlips_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("first"); // the mark after the first flip

    // Cat starts as a favourite, so its flips go false, true, false. Every other row starts as no
    // favourite and goes true, false, true.
    QTest::newRow("a favourite") << kCat << false;
    QTest::newRow("not a favourite") << kMarkup << true;
    QTest::newRow("favourite as text is none") << "outputs/images/favourite-text.png" << true;
    QTest::newRow("favourite as a number is none") << "outputs/images/favourite-number.png" << true;
    QTest::newRow("without meta") << "outputs/images/no-name.png" << true;
    QTest::newRow("meta null") << "outputs/images/nulls.png" << true;
    QTest::newRow("generated, meta without favourite") << "outputs/images/gen-00014.png" << true;
}

void TestDevboxGalleryApi::favouriteFlips()
{
    QFETCH(QString, path);
    QFETCH(bool, first);

    Appliance appliance;
    // This switch lets a key-only request act as demo, which the keyOnly check at the end relies
    // on.
    QVERIFY(appliance.start({QStringLiteral("--companion-key-auth")}));
    Browser mira(appliance.devbox.port());
    QVERIFY(signIn(mira, QStringLiteral("mira")));
    // Mira's copy of the record is taken before any flip and is expected to stay identical to the
    // end.
    const QJsonObject miras = withPath(appliance.images(&mira), path);

    // Three flips leave the mark at the first value again. The keyOnly check below depends on that
    // odd count.
    for (const bool expected : {first, !first, first}) {
        const Answer answer = appliance.post(kFavourite, pathBody(path));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.cacheControl, QByteArray("no-store"));
        QCOMPARE(answer.json(), (QJsonObject{{"ok", true}, {"favorite", expected}}));
        // Listed as the JSON true or false from now on, the rest of the record as it was.
        const QJsonObject image = withPath(appliance.images(), path);
        QCOMPARE(member(image, QStringLiteral("meta/favorite")), QJsonValue(expected));
        // Demo's url must still equal Mira's untouched one, showing a flip changes only the
        // favourite mark.
        QCOMPARE(image.value("url"), miras.value("url"));
    }
    // What the client sent is in the log, as sent.
    const QList<QJsonObject> requests = appliance.devbox.requestsFor(kFavourite);
    // Only the three posts in the loop reach this path in this test, so the log holds exactly
    // three.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.last().value("body").toString().toUtf8(), pathBody(path));

    // Mira's mark is her own; a key-only request acts as demo.
    QCOMPARE(withPath(appliance.images(&mira), path), miras);
    Browser keyOnly(appliance.devbox.port());
    // A browser that never signed in lists demo's gallery, so it sees the mark demo left after
    // three flips.
    QCOMPARE(member(withPath(appliance.images(&keyOnly), path), QStringLiteral("meta/favorite")), QJsonValue(first));
}

void TestDevboxGalleryApi::deleteRemoves()
{
    Appliance appliance;
    QVERIFY(appliance.start({QStringLiteral("--gallery-images"), QStringLiteral("130")}));
    Browser mira(appliance.devbox.port());
    QVERIFY(signIn(mira, QStringLiteral("mira")));
    // Taken before the delete so the expected listing is the same list minus one path, in the same
    // order.
    const QStringList before = pathsOf(appliance.images());
    const QString url = withPath(appliance.images(), kMarkup).value("url").toString();
    // The file is served before the delete, so the later 404 is due to the delete and not to a bad
    // url.
    QCOMPARE(appliance.demo->get(url, kWithKey).status, 200);

    const Answer answer = appliance.post(kDelete, pathBody(kMarkup));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json(), (QJsonObject{{"ok", true}}));
    QStringList expected = before;
    expected.removeOne(kMarkup);
    QCOMPARE(pathsOf(appliance.images()), expected);
    // An empty query uses the default page, but total still counts the whole gallery: 130 - 1 =
    // 129.
    QCOMPARE(appliance.page(QString()).json().value("total").toInt(), 129);
    // The pages close up: the image that was 61st now starts the second page.
    QCOMPARE(pathsOf(appliance.page(QStringLiteral("?limit=60&offset=60")).json().value("images").toArray()).first(),
             before.at(61));
    QCOMPARE(appliance.demo->get(url, kWithKey).status, 404);
    // A second delete and a favourite on the deleted path are both refused as unknown, not treated
    // as harmless repeats.
    QCOMPARE(appliance.post(kDelete, pathBody(kMarkup)).status, 404);
    QCOMPARE(appliance.post(kFavourite, pathBody(kMarkup)).status, 404);
    // Mira still has it.
    QCOMPARE(pathsOf(appliance.images(&mira)), before);
    QCOMPARE(mira.get(url, kWithKey).status, 200);
}

void TestDevboxGalleryApi::deletingTheOnlyImage()
{
    Appliance appliance;
    QVERIFY(appliance.start({QStringLiteral("--gallery-images"), QStringLiteral("1")}));
    QCOMPARE(pathsOf(appliance.images()), QStringList{kCat});
    QCOMPARE(appliance.post(kDelete, pathBody(kCat)).status, 200);
    const Answer after = appliance.page(QStringLiteral("?limit=60&offset=0"));
    // Exact bytes: an empty array, total 0 rather than absent, in this member order with no
    // spaces.
    QCOMPARE(after.body, QByteArray(R"({"images":[],"total":0})"));
}

void TestDevboxGalleryApi::refusedWrites_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    for (const QString &target : {kFavourite, kDelete}) {
        // The last path segment, "favorite" or "delete", names the rows, so each case appears once
        // per endpoint.
        const QString name = target.section(QLatin1Char('/'), -1);
        QTest::addRow("%s: unknown path", qPrintable(name))
            << target << pathBody(QStringLiteral("outputs/images/nope.png")) << 404;
        QTest::addRow("%s: empty path", qPrintable(name)) << target << pathBody(QString()) << 404;
        // A leading "/" makes it the url form, which is well-formed JSON but matches no stored
        // path, so 404 and not 400.
        QTest::addRow("%s: the url instead of the path", qPrintable(name))
            << target << pathBody(QStringLiteral("/outputs/images/cat.png")) << 404;
        // A path that is not a string, missing, or a body that is not a JSON object is refused as
        // malformed with 400, before any lookup.
        QTest::addRow("%s: path a number", qPrintable(name)) << target << QByteArray(R"({"path":1})") << 400;
        QTest::addRow("%s: no path", qPrintable(name)) << target << QByteArray(R"({"name":"cat.png"})") << 400;
        QTest::addRow("%s: a list", qPrintable(name)) << target << QByteArray(R"(["outputs/images/cat.png"])") << 400;
        QTest::addRow("%s: not JSON", qPrintable(name)) << target << QByteArray("path=outputs/images/cat.png") << 400;
        // The 65536 x's alone fill 64 KiB, and the JSON around them pushes the body past it, so
        // the size limit answers 413 even though the path is valid.
        QTest::addRow("%s: past 64 KiB", qPrintable(name))
            << target << R"({"path":"outputs/images/cat.png","x":")" + QByteArray(64 * 1024, 'x') + "\"}" << 413;
    }
}

void TestDevboxGalleryApi::refusedWrites()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray before = appliance.images();
    const Answer answer = appliance.post(target, body);
    QCOMPARE(answer.status, status);
    QVERIFY(!answer.json().value(QStringLiteral("error")).toString().isEmpty());
    // The full listing after a refusal must equal the one before, so no refused write changes
    // anything.
    QCOMPARE(appliance.images(), before);
}

void TestDevboxGalleryApi::reelsList_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    // Reels are addressed by position, so these rows depend on the seeded order of the twelve
    // reels.
    QTest::newRow("trip: path") << 0 << "path" << QJsonValue("movies/2025/trip.avi");
    QTest::newRow("trip: url") << 0 << "url" << QJsonValue("/outputs/movies/2025/trip.avi");
    // A poster url is derived as the video's path with its extension replaced by ".poster.png", as
    // the expected value shows for trip.
    QTest::newRow("trip: poster") << 0 << "thumb_url" << QJsonValue("/outputs/movies/2025/trip.poster.png");
    QTest::newRow("trip: favourite") << 0 << "meta/favorite" << QJsonValue(true);
    QTest::newRow("named .mp4") << 1 << "path" << QJsonValue("movies/2025/night-drive.mp4");
    QTest::newRow("no name") << 2 << "name" << absent();
    QTest::newRow("no poster") << 2 << "thumb_url" << absent();
    QTest::newRow("no meta") << 2 << "meta" << absent();
    QTest::newRow("a program") << 4 << "path" << QJsonValue("movies/2025/setup.mp4");
    QTest::newRow("a script") << 5 << "path" << QJsonValue("movies/2025/run.avi");
    // The record is listed with a url even though its file is missing. reelFiles shows that url
    // answering 404.
    QTest::newRow("missing") << 6 << "url" << QJsonValue("/outputs/movies/2025/missing.avi");
    QTest::newRow("markup in a name") << 7 << "name" << QJsonValue("<b>Sunset</b> & \"friends\"");
    // Besides ':' and '\', the double quotes are percent-encoded as %22 in a reel url.
    QTest::newRow("backslashes, colon, quotes")
        << 7 << "url" << QJsonValue("/outputs/movies/2025/C%3A%5Cclips%5Csun%3A%22set%22.avi");
    QTest::newRow("favourite as text") << 7 << "meta/favorite" << QJsonValue("true");
    QTest::newRow("name null") << 8 << "name" << QJsonValue(QJsonValue::Null);
    QTest::newRow("meta null") << 8 << "meta" << QJsonValue(QJsonValue::Null);
    QTest::newRow("no download") << 8 << "download" << absent();
    QTest::newRow("a download") << 9 << "download" << QJsonValue("/outputs/movies/2025/forest-walk.avi?download=1");
    QTest::newRow("favourite as a number") << 11 << "meta/favorite" << QJsonValue(1);
}

void TestDevboxGalleryApi::reelsList()
{
    QFETCH(int, index);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    Appliance appliance;
    QVERIFY(appliance.start());
    const Answer answer = appliance.demo->get(kReels, kWithKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    QVERIFY(answer.contentType.startsWith("application/json"));
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    QVERIFY2(document.isArray(), answer.body.left(40).constData());
    // Exactly twelve reels. Each must have string path and url, even those with absent or null
    // name, meta or download.
    QCOMPARE(document.array().size(), 12);
    for (const QJsonValue &reel : document.array()) {
        QVERIFY(reel.toObject().value("path").isString());
        QVERIFY(reel.toObject().value("url").isString());
    }
    QCOMPARE(member(document.array().at(index).toObject(), key), expected);
}

void TestDevboxGalleryApi::reelFiles_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("key"); // url or thumb_url
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    // Sniffed from content by QMimeDatabase, so it reflects the bytes, not the extension or the
    // served header.
    QTest::addColumn<QString>("mimeType"); // what the bytes are, whatever they are served as

    const QByteArray avi("video/x-msvideo");
    QTest::newRow("a video") << 0 << "url" << 200 << avi << "video/x-msvideo";
    // Named .mp4 and served as video/mp4, but its bytes must sniff as AVI and pass the AVI
    // structure check below.
    QTest::newRow("an AVI named .mp4") << 1 << "url" << 200 << QByteArray("video/mp4") << "video/x-msvideo";
    QTest::newRow("backslashes, colon, quotes") << 7 << "url" << 200 << avi << "video/x-msvideo";
    QTest::newRow("a program as a video")
        << 4 << "url" << 200 << QByteArray("video/mp4") << "application/x-ms-dos-executable";
    QTest::newRow("a script as a video") << 5 << "url" << 200 << avi << "application/x-shellscript";
    QTest::newRow("missing") << 6 << "url" << 404 << QByteArray("application/json") << QString();
    QTest::newRow("a poster") << 0 << "thumb_url" << 200 << QByteArray("image/png") << "image/png";
    QTest::newRow("a missing poster") << 3 << "thumb_url" << 404 << QByteArray("application/json") << QString();
}

void TestDevboxGalleryApi::reelFiles()
{
    QFETCH(int, index);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, mimeType);

    Appliance appliance;
    QVERIFY(appliance.start());
    // Reads the url or poster from the live reels list rather than building it, so the listed link
    // itself is what gets tested.
    const QString target = appliance.reels().at(index).toObject().value(key).toString();
    const Answer answer = appliance.demo->get(target, kWithKey);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.contentType.startsWith(contentType), answer.contentType.constData());
    // Error answers only need the status and JSON type. Their bodies are not sniffed.
    if (status != 200)
        return;
    const QMimeType type = QMimeDatabase().mimeTypeForData(answer.body);
    // inherits allows a more specific sniffed type than expected, so the next line separately pins
    // whether it is a video at all.
    QVERIFY2(type.inherits(mimeType), qPrintable(type.name()));
    QCOMPARE(type.name().startsWith(QLatin1String("video/")), mimeType.startsWith(QLatin1String("video/")));
    // A second fetch must return identical bytes, so the file is not regenerated differently per
    // request.
    QCOMPARE(appliance.demo->get(target, kWithKey).body, answer.body);
    if (mimeType == QLatin1String("video/x-msvideo")) {
        // A whole file: 24 frames of 128 x 72, each indexed and where its index says.
        const auto facts = aviFacts(answer.body);
        // The file must parse as a complete RIFF file, with every chunk inside its bounds, before
        // its header values are read.
        QVERIFY(facts);
        QCOMPARE(facts->frames, 24u);
        QCOMPARE(facts->width, 128u);
        QCOMPARE(facts->height, 72u);
        // All 24 frames are indexed and each index entry points at a matching chunk, so the count
        // equals the header's frame total.
        QCOMPARE(facts->indexedFrames, 24);
    } else if (mimeType == QLatin1String("image/png")) {
        // Posters are checked by decoded size, 320 x 200, different from the gallery's 512 x 512
        // images.
        QCOMPARE(QImage::fromData(answer.body, "PNG").size(), QSize(320, 200));
    }
}

void TestDevboxGalleryApi::signedOutGetsTheSignInPage_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");

    QTest::newRow("the gallery") << QByteArray("GET") << "/api/gallery?limit=60&offset=0";
    QTest::newRow("an image") << QByteArray("GET") << "/outputs/images/cat.png";
    QTest::newRow("a favourite") << QByteArray("POST") << kFavourite;
    QTest::newRow("a delete") << QByteArray("POST") << kDelete;
    QTest::newRow("the reels") << QByteArray("GET") << kReels;
    // Videos and posters are gated like images, so a signed-out fetch of a direct file url gets
    // the sign-in page too.
    QTest::newRow("a video") << QByteArray("GET") << "/outputs/movies/2025/trip.avi";
    QTest::newRow("a poster") << QByteArray("GET") << "/outputs/movies/2025/trip.poster.png";
}

void TestDevboxGalleryApi::signedOutGetsTheSignInPage()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);

    // The key passes the gate but, without --companion-key-auth, is no session.
    Appliance appliance;
    QVERIFY(appliance.start());
    const QJsonArray before = appliance.images();
    Browser stranger(appliance.devbox.port());
    // POSTs carry a valid body for the cat image, so any change to the gallery would come only
    // from the gate letting them through.
    const Answer answer = method == "GET" ? stranger.get(target, kWithKey)
                                          : stranger.post(target, pathBody(kCat), "application/json", kWithKey);
    // The gate answers 200 with an HTML form rather than a redirect or a 401, and marks it
    // no-store.
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("text/html"));
    QVERIFY2(answer.body.contains("<form"), answer.body.left(200).constData());
    QCOMPARE(answer.cacheControl, QByteArray("no-store"));
    // The stranger's POSTs must have left demo's gallery exactly as it was.
    QCOMPARE(appliance.images(), before);
}

void TestDevboxGalleryApi::faultSwitchOnAGalleryPath_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    // Mode "status" answers with the given status code and a JSON body.
    QTest::newRow("a page answered 500") << QByteArray("GET") << "/api/gallery?limit=60&offset=60"
                                         << QJsonObject{{"mode", "status"}, {"status", 500}} << 500
                                         << QByteArray("application/json");
    // Mode "body" sends the given text as a 200 JSON answer, here an empty page that still claims
    // 130.
    QTest::newRow("an empty page") << QByteArray("GET") << "/api/gallery?limit=60&offset=60"
                                   << QJsonObject{{"mode", "body"}, {"body", R"({"images":[],"total":130})"}} << 200
                                   << QByteArray("application/json");
    QTest::newRow("a favourite answered 500")
        << QByteArray("POST") << kFavourite << QJsonObject{{"mode", "status"}, {"status", 500}} << 500
        << QByteArray("application/json");
    // Mode "page" answers with the sign-in page, so a client sees its delete bounced to sign-in
    // while signed in.
    QTest::newRow("a delete gets the sign-in page")
        << QByteArray("POST") << kDelete << QJsonObject{{"mode", "page"}} << 200 << QByteArray("text/html");
    // The reels path is made to answer with an object where clients expect an array.
    QTest::newRow("the reels as an object")
        << QByteArray("GET") << kReels << QJsonObject{{"mode", "body"}, {"body", R"({"reels":[]})"}} << 200
        << QByteArray("application/json");
}

void TestDevboxGalleryApi::faultSwitchOnAGalleryPath()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    Appliance appliance;
    QVERIFY(appliance.start({QStringLiteral("--gallery-images"), QStringLiteral("130")}));
    // Taken before the fault is set, so this listing request is not counted among the faulted ones
    // below.
    const QJsonArray before = appliance.images();
    // Faults are keyed by path without the query. For example, "/api/gallery?limit=60&offset=60"
    // sets it on "/api/gallery".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    QVERIFY(appliance.devbox.setFault(path, fault));
    const Answer answer =
        method == "GET" ? appliance.demo->get(target, kWithKey) : appliance.post(target, pathBody(kCat));
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.contentType.startsWith(contentType), answer.contentType.constData());
    // For body-mode faults the answer must be the given text byte for byte, not a re-serialised
    // version of it.
    if (fault.contains(QStringLiteral("body")))
        QCOMPARE(answer.body, fault.value("body").toString().toUtf8());
    // Cleared before the listing below, which goes to the same "/api/gallery" path as the GET rows
    // and would otherwise be faulted too.
    QVERIFY(appliance.devbox.clearFault(path));

    // The fault answered instead of the gallery: nothing changed, and the path answers as before.
    QCOMPARE(appliance.images(), before);
    const Answer again =
        method == "GET" ? appliance.demo->get(target, kWithKey) : appliance.post(target, pathBody(kCat));
    // After clearing, the same request reaches the real handler. For delete rows this is the first
    // real delete of cat, which answers 200.
    QCOMPARE(again.status, 200);
    QVERIFY(again.contentType.startsWith("application/json"));
    QList<QJsonObject> faulted;
    // Only log entries marked with a fault are kept. The listings before and after are unmarked
    // because the fault was not set at those times.
    for (const QJsonObject &request : appliance.devbox.requestsFor(path)) {
        if (request.contains(QStringLiteral("fault")))
            faulted << request;
    }
    QCOMPARE(faulted.size(), 1);
    // The logged status is the one actually sent, 500 or 200, matching what the client saw.
    QCOMPARE(faulted.first().value("status").toInt(), status);
}

// Runs every slot under a QCoreApplication, without a window system.
QTEST_GUILESS_MAIN(TestDevboxGalleryApi)
#include "test_devbox_gallery_api.moc"

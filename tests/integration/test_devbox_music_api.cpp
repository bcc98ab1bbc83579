// The development appliance's music library as the player and the downloader use it, against the
// real devbox: the library's record shapes and who may read it, tracks as WAV files on the wire
// (validators, ranges, If-Range), the switches that cut, change or strip a track's answer, and what
// the request log keeps of a track request.
#include "DevboxProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {
// The access key is fixed at build time by a macro; tests send it either as the key header or as
// the "mkey" query member.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
// The query form of the key, placed after the '?' by withMkey.
const QByteArray kMkey = "mkey=" + kAccessKey;
const QString kMorning = QStringLiteral("/music/morning-light.wav");
// Each poll waits at most this long for more bytes, so a server that stops sending ends the read
// instead of hanging the test.
constexpr int kReadLimitMs = 10000;

// One answer as it crossed the wire ("Connection: close", read to the end).
struct Wire {
    // Stays 0 when nothing arrived or the status line was not "HTTP/1.1 ", which is how a failed
    // fetch shows up in comparisons.
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body; // de-chunked
    bool chunked = false;
    bool closedEarly = false; // fewer body bytes than Content-Length said

    // Lower-cases the asked name to match the stored keys, so any spelling works; an absent header
    // gives an empty array.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    qint64 contentLength() const
    {
        // -1 stands for "no Content-Length", which chunked and no-length answers rely on when
        // compared against it.
        return headers.contains("content-length") ? header("Content-Length").toLongLong() : -1;
    }
    QJsonValue json() const
    {
        // A body that is not a JSON array is read as an object, so an unparseable body gives an
        // empty object rather than failing here.
        return QJsonDocument::fromJson(body).isArray() ? QJsonValue(QJsonDocument::fromJson(body).array())
                                                       : QJsonValue(QJsonDocument::fromJson(body).object());
    }
};

// Walks "hex-size CRLF data CRLF" chunks and sets complete only on the zero-size chunk; a missing
// line end or a size that is not hex returns what was gathered so far with complete false.
// Example: "5\r\nhello\r\n0\r\n\r\n" yields "hello", then the 0 line marks it complete.
QByteArray dechunk(const QByteArray &raw, bool *complete)
{
    QByteArray out;
    qsizetype at = 0;
    *complete = false;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0)
            return out;
        bool ok = false;
        const qint64 size = raw.mid(at, lineEnd - at).trimmed().toLongLong(&ok, 16);
        if (!ok)
            return out;
        if (size == 0) {
            *complete = true;
            return out;
        }
        // A chunk cut short by the server gives fewer than size bytes here, and the next search
        // for a line end then fails, leaving the result incomplete.
        out += raw.mid(lineEnd + 2, size);
        // Steps over the data and its trailing CRLF without checking those two bytes.
        at = lineEnd + 2 + size + 2;
    }
}

// Speaks HTTP over a plain socket, so the test sees exactly what the server sent: chunking,
// Content-Length and an early close. It reads until the server closes or stays silent for
// kReadLimitMs, then parses the whole buffer at once.
Wire fetch(int port, const QByteArray &target, const QList<QByteArray> &headerLines = {})
{
    Wire wire;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // "Connection: close" makes the server end the answer by closing, which is what stops the read
    // loop below.
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &line : headerLines)
        request += line + "\r\n";
    request += "\r\n";
    QByteArray bytes;
    // If connecting or sending fails, bytes stays empty and the result has status 0.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        for (;;) {
            pollfd in{fd, POLLIN, 0};
            // A timeout or poll error ends the read with whatever has arrived.
            if (::poll(&in, 1, kReadLimitMs) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // recv returns 0 once the server has closed the connection.
            if (got <= 0)
                break;
            bytes.append(buffer, qsizetype(got));
        }
    }
    ::close(fd);
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (!bytes.startsWith("HTTP/1.1 ") || headEnd < 0)
        return wire;
    // The three status digits start at offset 9, for example "206" from "HTTP/1.1 206 Partial
    // Content".
    wire.status = bytes.mid(9, 3).toInt();
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A repeated header name keeps only its last value, because the map insert replaces the
        // earlier one.
        if (colon > 0)
            wire.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const QByteArray raw = bytes.mid(headEnd + 4);
    wire.chunked = wire.header("Transfer-Encoding").toLower() == "chunked";
    if (wire.chunked) {
        bool complete = false;
        wire.body = dechunk(raw, &complete);
        // A chunked body counts as cut when no zero-size chunk arrived before the close.
        wire.closedEarly = !complete;
    } else {
        wire.body = raw;
        // Without a Content-Length the close is the only end, so such an answer is never marked
        // closed early.
        wire.closedEarly = wire.contentLength() >= 0 && raw.size() < wire.contentLength();
    }
    return wire;
}

// Any extra members must begin with '&', as in withMkey(kMorning, "&download=1"), which appends
// "&download=1" after the key.
QByteArray withMkey(const QString &path, const QByteArray &more = {})
{
    return path.toUtf8() + '?' + kMkey + more;
}

// Turns a brace list into a QJsonObject so the data rows stream a value of the column's declared
// type.
QJsonObject object(const QJsonObject &fields)
{
    return fields;
}

// The WAV header's facts, or zeros when it is not one.
struct WavFacts {
    quint32 riffSize = 0;
    quint16 format = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
    quint32 dataSize = 0;
};
// Reads only the plain 44-byte layout, with the "fmt " chunk at 12 and "data" at 36; any other
// layout gives all zeros, so the tests' comparisons fail instead of reading wrong offsets. Fields
// are little-endian, at offsets 4, 20, 22, 24, 34 and 40.
WavFacts wavFacts(const QByteArray &bytes)
{
    WavFacts facts;
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " || bytes.mid(36, 4) != "data")
        return facts;
    const char *at = bytes.constData();
    facts.riffSize = qFromLittleEndian<quint32>(at + 4);
    facts.format = qFromLittleEndian<quint16>(at + 20);
    facts.channels = qFromLittleEndian<quint16>(at + 22);
    facts.rate = qFromLittleEndian<quint32>(at + 24);
    facts.bits = qFromLittleEndian<quint16>(at + 34);
    facts.dataSize = qFromLittleEndian<quint32>(at + 40);
    return facts;
}
} // namespace

// Runs against a single devbox started once, except the last test, which starts its own with
// generation options.
class TestDevboxMusicApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void libraryShapes_data();
    void libraryShapes();
    void whoMayRead_data();
    void whoMayRead();
    void tracksAreWavFiles();
    void ranges_data();
    void ranges();
    void cutStopsHalfWay();
    void changeIsAnotherFile();
    void logKeepsRangeHeaders();
    void generatedAndLargeTracks();

private:
    QJsonArray library();
    // Shared by every slot except generatedAndLargeTracks; tests that count its log entries use a
    // track no other test requests.
    DevboxProcess m_devbox;
};

void TestDevboxMusicApi::initTestCase()
{
    QString error;
    // The start error text becomes the failure message, so a devbox that cannot start stops the
    // whole run here.
    QVERIFY2(m_devbox.start({}, 0, false, &error), qPrintable(error));
}

void TestDevboxMusicApi::cleanup()
{
    // Qt Test runs this after each test function, so a switch set with setFault is undone through
    // clearFault before the next test.
    QVERIFY(m_devbox.clearFault({}));
}

QJsonArray TestDevboxMusicApi::library()
{
    // Uses the header form of the key; a non-array answer gives an empty array, which then fails
    // the size check.
    return fetch(m_devbox.port(), "/api/music/gallery", {"X-OV-Zavudo-Key: " + kAccessKey}).json().toArray();
}

void TestDevboxMusicApi::libraryShapes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("member");
    // A member may be a slash path into nested objects, such as "meta/lyrics".
    QTest::addColumn<QJsonValue>("expected"); // undefined: the member is missing

    const QJsonValue missing(QJsonValue::Undefined);
    QTest::newRow("play_url") << 0 << "play_url" << QJsonValue("/music/morning-light.wav");
    QTest::newRow("cover") << 0 << "cover_url" << QJsonValue("/music/covers/1.png");
    QTest::newRow("download") << 0 << "download" << QJsonValue("/music/morning-light.wav?download=1");
    QTest::newRow("modified real") << 0 << "modified" << QJsonValue(1700000300.25);
    QTest::newRow("lyrics") << 0 << "meta/lyrics" << QJsonValue("Wake up slow\nthe light is low\n");
    // A blank play_url sits next to a usable url, so a reader has to fall back rather than trust
    // play_url.
    QTest::newRow("blank play_url") << 1 << "play_url" << QJsonValue("   ");
    QTest::newRow("url beside it") << 1 << "url" << QJsonValue("/music/harbour-walk.wav");
    QTest::newRow("no cover") << 1 << "cover_url" << missing;
    QTest::newRow("prompt without lyrics") << 1 << "meta/lyrics" << missing;
    QTest::newRow("no name") << 2 << "name" << missing;
    QTest::newRow("filename instead") << 2 << "filename" << QJsonValue("untitled-03.wav");
    QTest::newRow("null meta") << 2 << "meta" << QJsonValue(QJsonValue::Null);
    // A play_url on another host, so a client must not assume every track is served by the devbox.
    QTest::newRow("another host") << 3 << "play_url" << QJsonValue("http://music.example.net/shared/elsewhere.mp3");
    QTest::newRow("markup name") << 4 << "name" << QJsonValue("<b>Bold</b> & \"quoted\"");
    QTest::newRow("markup prompt") << 4 << "meta/prompt" << QJsonValue("<img src=x onerror=alert(1)>");
    QTest::newRow("no download") << 5 << "download" << missing;
    QTest::newRow("no modified") << 5 << "modified" << missing;
}

// Each step into a non-object gives Undefined, so a path through a missing or null member compares
// equal to the "missing" rows; for example "meta/lyrics" on a track without lyrics ends Undefined.
void TestDevboxMusicApi::libraryShapes()
{
    QFETCH(int, index);
    QFETCH(QString, member);
    QFETCH(QJsonValue, expected);
    const QJsonArray tracks = library();
    // Checked on every row so a library with a different count fails before its index is used.
    QCOMPARE(tracks.size(), 6);
    QJsonValue value = tracks.at(index);
    for (const QString &key : member.split(QLatin1Char('/')))
        value = value.isObject() ? value.toObject().value(key) : QJsonValue(QJsonValue::Undefined);
    QCOMPARE(value, expected);
}

void TestDevboxMusicApi::whoMayRead_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");

    const QByteArray keyHeader = "X-OV-Zavudo-Key: " + kAccessKey;
    // The library accepts the key either as a header or as mkey, while tracks accept only mkey:
    // the header alone, or a wrong mkey next to a right header, gives 401.
    QTest::newRow("library, key header") << QByteArray("/api/music/gallery") << keyHeader << 200;
    QTest::newRow("library, mkey") << withMkey(QStringLiteral("/api/music/gallery")) << QByteArray() << 200;
    QTest::newRow("library, nothing") << QByteArray("/api/music/gallery") << QByteArray() << 401;
    QTest::newRow("library, wrong key") << QByteArray("/api/music/gallery") << QByteArray("X-OV-Zavudo-Key: nope")
                                        << 401;
    QTest::newRow("track, mkey") << withMkey(kMorning) << QByteArray() << 200;
    QTest::newRow("track, header alone") << kMorning.toUtf8() << keyHeader << 401;
    QTest::newRow("track, wrong mkey") << QByteArray("/music/morning-light.wav?mkey=nope") << keyHeader << 401;
    QTest::newRow("track, unknown") << withMkey(QStringLiteral("/music/nothing.wav")) << QByteArray() << 404;
    QTest::newRow("cover, key header") << QByteArray("/music/covers/1.png") << keyHeader << 200;
    QTest::newRow("cover, mkey") << withMkey(QStringLiteral("/music/covers/5.png")) << QByteArray() << 200;
    // Cover 2 belongs to the track with no cover_url, so it answers 404 even with a valid key.
    QTest::newRow("cover of no track") << QByteArray("/music/covers/2.png") << keyHeader << 404;
    QTest::newRow("cover, nothing") << QByteArray("/music/covers/1.png") << QByteArray() << 401;
}

void TestDevboxMusicApi::whoMayRead()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    QList<QByteArray> headers;
    // An empty header column means the request carries no extra header.
    if (!header.isEmpty())
        headers << header;
    const Wire wire = fetch(m_devbox.port(), target, headers);
    QCOMPARE(wire.status, status);
    // Cover bodies must begin with the PNG signature.
    if (status == 200 && target.startsWith("/music/covers/"))
        QVERIFY(wire.body.startsWith("\x89PNG"));
}

// Checks the headers a resuming player needs, then the WAV header against the real body length,
// and that the same path gives the same bytes twice.
void TestDevboxMusicApi::tracksAreWavFiles()
{
    const Wire morning = fetch(m_devbox.port(), withMkey(kMorning));
    QCOMPARE(morning.status, 200);
    QCOMPARE(morning.header("Content-Type"), QByteArray("audio/wav"));
    QCOMPARE(morning.contentLength(), morning.body.size());
    QVERIFY(!morning.header("ETag").isEmpty());
    QVERIFY(!morning.header("Last-Modified").isEmpty());
    QCOMPARE(morning.header("Accept-Ranges"), QByteArray("bytes"));
    const WavFacts facts = wavFacts(morning.body);
    QCOMPARE(facts.format, quint16(1));
    QCOMPARE(facts.channels, quint16(1));
    QCOMPARE(facts.rate, quint32(44100));
    QCOMPARE(facts.bits, quint16(16));
    // The RIFF size counts everything after its first 8 bytes, and the data size everything after
    // the 44-byte header.
    QCOMPARE(qint64(facts.riffSize), morning.body.size() - 8);
    QCOMPARE(qint64(facts.dataSize), morning.body.size() - 44);
    // 4 s × 44100 samples × 2 bytes = 352800 bytes, so the whole file is 352844 bytes.
    QCOMPARE(facts.dataSize, quint32(4 * 44100 * 2)); // four seconds
    // A tone, not silence, and the same bytes every time.
    QVERIFY(morning.body.mid(44, 400).count('\0') < 100);
    QCOMPARE(fetch(m_devbox.port(), withMkey(kMorning)).body, morning.body);
    // Another track: another length and another validator.
    const Wire harbour = fetch(m_devbox.port(), withMkey(QStringLiteral("/music/harbour-walk.wav")));
    QCOMPARE(harbour.status, 200);
    // 3 s × 44100 × 2 = 264600 data bytes.
    QCOMPARE(wavFacts(harbour.body).dataSize, quint32(3 * 44100 * 2));
    QVERIFY(harbour.header("ETag") != morning.header("ETag"));
    // "?download=1" names it as an attachment.
    QVERIFY(fetch(m_devbox.port(), withMkey(kMorning, "&download=1"))
                .header("Content-Disposition")
                .startsWith("attachment"));
}

void TestDevboxMusicApi::ranges_data()
{
    // A fault is set with setFault on the track before the ranged request.
    QTest::addColumn<QJsonObject>("fault"); // empty: none
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("ifRange"); // "etag", "date", "stale" or empty
    QTest::addColumn<int>("status");
    // A negative value counts back from the file's end.
    QTest::addColumn<qint64>("first"); // of the whole file
    QTest::addColumn<qint64>("length"); // -1: to the end

    const QJsonObject none;
    QTest::newRow("from an offset") << none << QByteArray("bytes=1000-") << QByteArray() << 206 << 1000ll << -1ll;
    QTest::newRow("first to last") << none << QByteArray("bytes=10-19") << QByteArray() << 206 << 10ll << 10ll;
    QTest::newRow("suffix") << none << QByteArray("bytes=-100") << QByteArray() << 206 << -100ll << 100ll;
    QTest::newRow("If-Range, the ETag") << none << QByteArray("bytes=5000-") << QByteArray("etag") << 206 << 5000ll
                                        << -1ll;
    QTest::newRow("If-Range, the date") << none << QByteArray("bytes=5000-") << QByteArray("date") << 206 << 5000ll
                                        << -1ll;
    QTest::newRow("If-Range, stale") << none << QByteArray("bytes=5000-") << QByteArray("stale") << 200 << 0ll << -1ll;
    QTest::newRow("past the end") << none << QByteArray("bytes=99999999-") << QByteArray() << 416 << 0ll << 0ll;
    // A request for two ranges gets the whole file with 200, not a multipart answer.
    QTest::newRow("two ranges: whole") << none << QByteArray("bytes=0-9,20-29") << QByteArray() << 200 << 0ll << -1ll;
    // With no-range the Range is ignored even when If-Range matches.
    QTest::newRow("no-range switch") << object({{"mode", "no-range"}}) << QByteArray("bytes=1000-")
                                     << QByteArray("etag") << 200 << 0ll << -1ll;
    QTest::newRow("no-length switch") << object({{"mode", "no-length"}}) << QByteArray("bytes=1000-") << QByteArray()
                                      << 200 << 0ll << -1ll;
}

void TestDevboxMusicApi::ranges()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);
    // The unfaulted whole file comes first, to give the size and the ETag and Last-Modified used
    // in If-Range.
    const Wire whole = fetch(m_devbox.port(), withMkey(kMorning));
    QCOMPARE(whole.status, 200);
    const qint64 size = whole.body.size();
    if (!fault.isEmpty())
        QVERIFY(m_devbox.setFault(kMorning, fault));
    QList<QByteArray> headers{"Range: " + range};
    if (ifRange == "etag")
        headers << "If-Range: " + whole.header("ETag");
    else if (ifRange == "date")
        headers << "If-Range: " + whole.header("Last-Modified");
    else if (ifRange == "stale")
        headers << QByteArray("If-Range: \"an-older-file\"");

    const Wire wire = fetch(m_devbox.port(), withMkey(kMorning), headers);
    QCOMPARE(wire.status, status);
    // No row may leave the body short, including the chunked no-length answer.
    QVERIFY(!wire.closedEarly);
    if (status == 416) {
        QCOMPARE(wire.header("Content-Range"), "bytes */" + QByteArray::number(size));
        return;
    }
    // For the 352844-byte file the suffix row gives first 352744 and length 100, so Content-Range
    // must be "bytes 352744-352843/352844".
    if (first < 0)
        first += size;
    // "bytes=1000-" becomes length 352844 - 1000 = 351844.
    if (length < 0)
        length = size - first;
    QCOMPARE(wire.body.size(), length);
    QCOMPARE(wire.body, whole.body.mid(first, length));
    if (status == 206) {
        QCOMPARE(wire.header("Content-Range"),
                 "bytes " + QByteArray::number(first) + '-' + QByteArray::number(first + length - 1) + '/'
                     + QByteArray::number(size));
    } else {
        // A 200 answer must carry no Content-Range, even when a Range was sent.
        QVERIFY(!wire.headers.contains("content-range"));
    }
    const bool noLength = fault.value(QStringLiteral("mode")) == QLatin1String("no-length");
    // Only the no-length switch may switch to chunked, and then no Content-Length may appear.
    QCOMPARE(wire.chunked, noLength);
    QCOMPARE(wire.contentLength(), noLength ? -1 : length);
    // None of these switches changes the validator, so a later resume still matches.
    QCOMPARE(wire.header("ETag"), whole.header("ETag"));
}

void TestDevboxMusicApi::cutStopsHalfWay()
{
    const Wire whole = fetch(m_devbox.port(), withMkey(kMorning));
    // The cut announces the full Content-Length but closes after half the body: 352844 / 2 =
    // 176422 bytes.
    QVERIFY(m_devbox.setFault(kMorning, {{"mode", "cut"}}));
    const Wire cut = fetch(m_devbox.port(), withMkey(kMorning));
    QCOMPARE(cut.status, 200);
    QCOMPARE(cut.contentLength(), whole.body.size());
    QVERIFY(cut.closedEarly);
    QCOMPARE(cut.body, whole.body.left(whole.body.size() / 2));
    // A range answer is cut half-way through the range.
    const Wire rest = fetch(m_devbox.port(), withMkey(kMorning), {"Range: bytes=1000-"});
    QCOMPARE(rest.status, 206);
    // The range answer is cut at half its own length: (352844 - 1000) / 2 = 175922 bytes starting
    // at offset 1000.
    QCOMPARE(rest.body, whole.body.mid(1000, (whole.body.size() - 1000) / 2));
    // "bytes" still says how much.
    QVERIFY(m_devbox.setFault(kMorning, {{"mode", "cut"}, {"bytes", 100}}));
    QCOMPARE(fetch(m_devbox.port(), withMkey(kMorning)).body, whole.body.left(100));
}

void TestDevboxMusicApi::changeIsAnotherFile()
{
    const Wire before = fetch(m_devbox.port(), withMkey(kMorning));
    // The change switch serves a different file under the same path, with new validators.
    QVERIFY(m_devbox.setFault(kMorning, {{"mode", "change"}}));
    const Wire changed = fetch(m_devbox.port(), withMkey(kMorning));
    QCOMPARE(changed.status, 200);
    QVERIFY(changed.header("ETag") != before.header("ETag"));
    QVERIFY(changed.header("Last-Modified") != before.header("Last-Modified"));
    QVERIFY(changed.body != before.body);
    // The changed file still has a consistent WAV header.
    QCOMPARE(wavFacts(changed.body).dataSize, quint32(changed.body.size() - 44));
    // A resume against the old file gets the new one whole; against the new one, the rest.
    const Wire stale =
        fetch(m_devbox.port(), withMkey(kMorning), {"Range: bytes=100-", "If-Range: " + before.header("ETag")});
    // An If-Range holding the old ETag gets the new file whole with 200, so a resumer never joins
    // two files.
    QCOMPARE(stale.status, 200);
    QCOMPARE(stale.body, changed.body);
    const Wire current =
        fetch(m_devbox.port(), withMkey(kMorning), {"Range: bytes=100-", "If-Range: " + changed.header("ETag")});
    QCOMPARE(current.status, 206);
    QCOMPARE(current.body, changed.body.mid(100));
    // Cleared, it is the first file again.
    QVERIFY(m_devbox.clearFault(kMorning));
    QCOMPARE(fetch(m_devbox.port(), withMkey(kMorning)).header("ETag"), before.header("ETag"));
}

void TestDevboxMusicApi::logKeepsRangeHeaders()
{
    // A track no other test on the shared devbox requests, so the log holds exactly the two
    // requests made here.
    const QString path = QStringLiteral("/music/night-drive.wav");
    const Wire whole = fetch(m_devbox.port(), withMkey(path));
    const Wire part =
        fetch(m_devbox.port(), withMkey(path), {"Range: bytes=4096-", "If-Range: " + whole.header("ETag")});
    QCOMPARE(part.status, 206);
    const QList<QJsonObject> requests = m_devbox.requestsFor(path);
    QCOMPARE(requests.size(), 2);
    const QJsonObject headers = requests.last().value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("Range")).toString(), QStringLiteral("bytes=4096-"));
    QCOMPARE(headers.value(QStringLiteral("If-Range")).toString(), QString::fromLatin1(whole.header("ETag")));
    QCOMPARE(requests.last().value(QStringLiteral("status")).toInt(), 206);
    // The key in the logged query is replaced by "<hidden>", and the check below finds it nowhere
    // in the raw log either.
    QCOMPARE(requests.last().value(QStringLiteral("query")).toObject().value(QStringLiteral("mkey")).toString(),
             QStringLiteral("<hidden>"));
    QVERIFY(!m_devbox.rawLog().contains(kAccessKey));
}

void TestDevboxMusicApi::generatedAndLargeTracks()
{
    // A separate devbox, because the generation options change the library the other tests count
    // on.
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--music-tracks"), QStringLiteral("12"), QStringLiteral("--music-large-mib"),
                           QStringLiteral("3")},
                          0, false, &error),
             qPrintable(error));
    const QJsonArray tracks =
        fetch(devbox.port(), "/api/music/gallery", {"X-OV-Zavudo-Key: " + kAccessKey}).json().toArray();
    // Twelve generated tracks plus the large one come last.
    QCOMPARE(tracks.size(), 13);
    QCOMPARE(tracks.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Track 001"));
    int jazz = 0;
    int covers = 0;
    // Only the twelve generated entries are counted; the large track at the end is left out.
    for (qsizetype i = 0; i < 12; ++i) {
        const QJsonObject track = tracks.at(i).toObject();
        jazz += track.value(QStringLiteral("meta"))
                    .toObject()
                    .value(QStringLiteral("prompt"))
                    .toString()
                    .contains(QStringLiteral("Jazz"));
        covers += track.contains(QStringLiteral("cover_url"));
    }
    // Three of the twelve prompts mention Jazz, and nine of the twelve have a cover.
    QCOMPARE(jazz, 3);
    QCOMPARE(covers, 9);
    const Wire second = fetch(devbox.port(), withMkey(QStringLiteral("/music/track-002.wav")));
    QCOMPARE(second.status, 200);
    // 3.5 s × 44100 × 2 = 308700 data bytes.
    QCOMPARE(wavFacts(second.body).dataSize, quint32(3.5 * 44100 * 2));

    QCOMPARE(tracks.last().toObject().value(QStringLiteral("url")).toString(), QStringLiteral("/music/large.wav"));
    const Wire large = fetch(devbox.port(), withMkey(QStringLiteral("/music/large.wav")));
    QCOMPARE(large.status, 200);
    // 3 MiB = 3145728 bytes is the whole file with its header, leaving 3145684 data bytes.
    QCOMPARE(large.contentLength(), 3 * 1024 * 1024);
    QCOMPARE(large.body.size(), 3 * 1024 * 1024);
    QCOMPARE(qint64(wavFacts(large.body).dataSize), 3 * 1024 * 1024 - 44);
    // 70000 bytes is more than the 65536-byte receive buffer, so fetch has to join several reads
    // for this range.
    const Wire tail = fetch(devbox.port(), withMkey(QStringLiteral("/music/large.wav")), {"Range: bytes=-70000"});
    QCOMPARE(tail.status, 206);
    QCOMPARE(tail.body, large.body.right(70000));
}

// Provides main() with a core application object and no GUI; the .moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDevboxMusicApi)
#include "test_devbox_music_api.moc"

/*
 * Unit tests for the music side. Library JSON elements are turned into TrackItem values against
 * the server kEdge, whose host and port resolve relative URLs and whose name becomes the artist.
 * Further tests check when musicauth adds the access key to a URL and removes it again, and which
 * names offlineindex gives cached files. The rest show that the offline index is written in one
 * exact text form, reads back to equal tracks, and is dropped whole when any element is damaged.
 */
#include "services/AccessKey.h"
#include "services/music/AuthUri.h"
#include "services/music/MusicRecords.h"
#include "services/music/OfflineIndex.h"

#include <QTest>
#include <QUrlQuery>

namespace {

// Same role as in the media tests: a bad literal aborts the run and shows the text.
ojson::Value json(const QByteArray &text)
{
    std::optional<ojson::Value> value = ojson::parse(text);
    if (!value)
        qFatal("bad test JSON: %s", text.constData());
    return *value;
}

// "Edge One" is what tracks report as artist and as the extras "server". edge.lan:1337 over http
// is the base that relative play and cover URLs are resolved against.
const OrvaneServer kEdge(QStringLiteral("Edge One"), QStringLiteral("edge.lan"), 1337);
// authUri is expected to add exactly this value as the mkey item.
const QString kKey = QString::fromLatin1(accesskey::value());

QString mkeyOf(const QUrl &url)
{
    // FullyDecoded lets a key that was percent-escaped in the query compare equal to the raw
    // value.
    return QUrlQuery(url).queryItemValue(QStringLiteral("mkey"), QUrl::FullyDecoded);
}

// A track as the offline index keeps one.
TrackItem indexed(const QString &id, double modified)
{
    // Every optional member and all five extras members are set, so a round trip covers each
    // field. modified is a parameter so that its number form can vary.
    TrackItem track;
    track.id = id;
    track.title = QStringLiteral("Dawn \"Lo-Fi\"");
    track.artist = QStringLiteral("Edge One");
    // Encoded as "Orvane Music" in the exact index text below.
    track.album = musicrecords::kAlbum;
    track.artUrl = QUrl(QStringLiteral("http://edge.lan:1337/music/covers/1.png"));
    track.extras = ojson::Object{{QStringLiteral("download"), QStringLiteral("/music/a.wav?dl=1")},
                                 {QStringLiteral("lyrics"), QStringLiteral("la la\nla")},
                                 {QStringLiteral("prompt"), QStringLiteral("lo-fi")},
                                 {QStringLiteral("modified"), modified},
                                 {QStringLiteral("server"), QStringLiteral("Edge One")}};
    return track;
}

} // namespace

class TestMusicRecords : public QObject {
    Q_OBJECT
private slots:
    void tracksFromLibraryElements_data();
    void tracksFromLibraryElements();
    void extrasFromTheLibrary();
    void libraryThatIsNotAListOfObjectsFails_data();
    void libraryThatIsNotAListOfObjectsFails();
    void keyOnlyOnTheApplianceOwnOrigin_data();
    void keyOnlyOnTheApplianceOwnOrigin();
    void offlineFileNames_data();
    void offlineFileNames();
    void indexIsWrittenInItsExactForm();
    void indexReadsBackWhatWasWritten();
    void indexWithNullsAndMissingMembers();
    void damagedIndexIsDroppedWhole_data();
    void damagedIndexIsDroppedWhole();
};

void TestMusicRecords::tracksFromLibraryElements_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("gives");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("art");

    const QByteArray base = "http://edge.lan:1337";
    QTest::newRow("play_url") << QByteArray(R"({"play_url":"/music/a.wav","name":"Dawn"})") << true
                              << QString(base + "/music/a.wav") << "Dawn" << QString();
    // A blank play_url, or one that is not text, falls back to url. When neither gives a usable
    // text, there is no track.
    QTest::newRow("blank play_url takes url") << QByteArray(R"({"play_url":"  ","url":"/music/a.mp3","name":"A"})")
                                              << true << QString(base + "/music/a.mp3") << "A" << QString();
    QTest::newRow("play_url of another type takes url")
        << QByteArray(R"({"play_url":7,"url":"/music/b.wav","name":"B"})") << true << QString(base + "/music/b.wav")
        << "B" << QString();
    QTest::newRow("neither") << QByteArray(R"({"name":"Lost"})") << false << QString() << QString() << QString();
    QTest::newRow("empty url") << QByteArray(R"({"play_url":" ","url":""})") << false << QString() << QString()
                               << QString();
    QTest::newRow("url of another type") << QByteArray(R"({"url":["/a.wav"]})") << false << QString() << QString()
                                         << QString();
    // Absolute http and https URLs on other hosts are kept as given, while file: and javascript:
    // URLs give no track.
    QTest::newRow("absolute on another host kept")
        << QByteArray(R"({"play_url":"https://cdn.example:8443/x/y.ogg?v=2","name":"Far"})") << true
        << "https://cdn.example:8443/x/y.ogg?v=2"
        << "Far" << QString();
    QTest::newRow("file URL gives no track") << QByteArray(R"({"play_url":"file:///etc/passwd","name":"No"})") << false
                                             << QString() << QString() << QString();
    QTest::newRow("javascript gives no track")
        << QByteArray("{\"url\":\"javascript:alert(1)\"}") << false << QString() << QString() << QString();
    // Any mkey item from the appliance is dropped from both the play URL and the cover, while
    // other query items stay.
    QTest::newRow("mkey sent by the appliance is not kept")
        << QByteArray(R"({"url":"/music/k.wav?mkey=leaked&x=1","cover_url":"/c.png?mkey=leaked"})") << true
        << QString(base + "/music/k.wav?x=1") << "Track" << QString(base + "/c.png");
    // The title falls back from a missing or blank name to filename, then to "Track". A non-blank
    // name keeps its spaces.
    QTest::newRow("name missing takes filename") << QByteArray(R"({"url":"/m/f.wav","filename":"f.wav"})") << true
                                                 << QString(base + "/m/f.wav") << "f.wav" << QString();
    QTest::newRow("blank name takes filename") << QByteArray(R"({"url":"/m/f.wav","name":" \t","filename":"f.wav"})")
                                               << true << QString(base + "/m/f.wav") << "f.wav" << QString();
    QTest::newRow("name kept untrimmed") << QByteArray(R"({"url":"/m/f.wav","name":" Dusk "})") << true
                                         << QString(base + "/m/f.wav") << " Dusk " << QString();
    QTest::newRow("null filename") << QByteArray(R"({"url":"/m/f.wav","filename":null})") << true
                                   << QString(base + "/m/f.wav") << "Track" << QString();
    // A cover that resolves becomes artUrl. An empty cover or a file: cover leaves artUrl unset,
    // yet the track is still made.
    QTest::newRow("cover resolved") << QByteArray(R"({"url":"/m/f.wav","cover_url":"/music/covers/1.png"})") << true
                                    << QString(base + "/m/f.wav") << "Track" << QString(base + "/music/covers/1.png");
    QTest::newRow("empty cover") << QByteArray(R"({"url":"/m/f.wav","cover_url":""})") << true
                                 << QString(base + "/m/f.wav") << "Track" << QString();
    QTest::newRow("cover of another scheme") << QByteArray(R"({"url":"/m/f.wav","cover_url":"file:///x.png"})") << true
                                             << QString(base + "/m/f.wav") << "Track" << QString();
}

void TestMusicRecords::tracksFromLibraryElements()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, gives);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, art);

    // Each element is read alone and also inside a one-element library.
    const std::optional<TrackItem> track = musicrecords::mediaItemFromJson(kEdge, json(element));
    QCOMPARE(track.has_value(), gives);
    // The same element inside a library: skipped, never a failure of the whole list.
    const OvResult<QList<TrackItem>> library = musicrecords::tracksFromLibrary(kEdge, json("[" + element + "]"));
    QVERIFY(library.ok());
    QCOMPARE(library->size(), gives ? 1 : 0);
    if (!gives)
        return;
    QCOMPARE(track->id, id);
    QCOMPARE(track->title, title);
    // artUrl is optional, and unset maps to the empty art column.
    QCOMPARE(track->artUrl ? track->artUrl->toString() : QString(), art);
    // The album is always the fixed name and the artist is the server's name. Duration stays unset
    // because nothing here supplies one.
    QCOMPARE(track->album, std::optional(QStringLiteral("Orvane Music")));
    QCOMPARE(track->artist, std::optional(QStringLiteral("Edge One")));
    QVERIFY(!track->duration);
}

void TestMusicRecords::extrasFromTheLibrary()
{
    // download and modified come from the top level, lyrics and prompt from meta. Other meta
    // members, such as "extra", are not copied.
    const std::optional<TrackItem> full =
        musicrecords::mediaItemFromJson(kEdge,
                                        json(R"({"url":"/a.wav","download":"/dl/a.wav","modified":1700000000,)"
                                             R"("meta":{"lyrics":"la la","prompt":"lo-fi","extra":1}})"));
    QVERIFY(full);
    // The written form fixes the order download, lyrics, prompt, modified, server, and writes
    // modified as a real. For example, 1700000000 is written as 1700000000.0.
    QCOMPARE(ojson::write(ojson::Value(*full->extras)),
             QByteArray(R"({"download":"/dl/a.wav","lyrics":"la la","prompt":"lo-fi","modified":1700000000.0,)"
                        R"("server":"Edge One"})"));

    // Missing, null or of another kind: the empty text and 0.0, never absent.
    for (const QByteArray &element : {QByteArray(R"({"url":"/a.wav"})"),
                                      QByteArray(R"({"url":"/a.wav","meta":null,"modified":null,"download":null})"),
                                      QByteArray(R"({"url":"/a.wav","meta":"x","modified":"5","download":3})")}) {
        // Even a bare element gets all five extras.
        const std::optional<TrackItem> bare = musicrecords::mediaItemFromJson(kEdge, json(element));
        QVERIFY(bare);
        QCOMPARE(ojson::write(ojson::Value(*bare->extras)),
                 QByteArray(R"({"download":"","lyrics":"","prompt":"","modified":0.0,"server":"Edge One"})"));
    }
}

void TestMusicRecords::libraryThatIsNotAListOfObjectsFails_data()
{
    QTest::addColumn<QByteArray>("body");
    // The library must be a list whose every element is an object. One number or null among
    // objects fails the whole list, whereas an object that gives no track is only skipped.
    QTest::newRow("object") << QByteArray(R"({"tracks":[]})");
    QTest::newRow("text") << QByteArray(R"("x")");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("a number among objects") << QByteArray(R"([{"url":"/a.wav"},3])");
    QTest::newRow("a null among objects") << QByteArray(R"([{"url":"/a.wav"},null])");
}

void TestMusicRecords::libraryThatIsNotAListOfObjectsFails()
{
    QFETCH(QByteArray, body);
    const OvResult<QList<TrackItem>> library = musicrecords::tracksFromLibrary(kEdge, json(body));
    QVERIFY(!library.ok());
    // A failure always carries some message text.
    QVERIFY(!library.error().text.isEmpty());
}

void TestMusicRecords::keyOnlyOnTheApplianceOwnOrigin_data()
{
    QTest::addColumn<OrvaneServer>("server");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("keyed");

    // The http server on port 80 and the https server on 443 test how default ports are matched.
    const OrvaneServer plain(QStringLiteral("Plain"), QStringLiteral("edge.lan"), 80);
    const OrvaneServer secure(QStringLiteral("Tls"), QStringLiteral("edge.lan"), 443, QStringLiteral("https"));
    // The key goes on only when scheme, host and port equal the server's and the URL carries no
    // user info.
    QTest::newRow("own origin") << kEdge << "http://edge.lan:1337/music/a.wav" << true;
    QTest::newRow("own origin, query kept") << kEdge << "http://edge.lan:1337/music/a.wav?x=1&y=2" << true;
    QTest::newRow("own origin, stale key replaced") << kEdge << "http://edge.lan:1337/a.wav?mkey=old" << true;
    // With an http server on port 80, a URL without a port is left unkeyed, but an https server on
    // 443 does match a URL on the https default port.
    QTest::newRow("port 80 appliance") << plain << "http://edge.lan/music/a.wav" << false;
    QTest::newRow("port 80 on the same host") << kEdge << "http://edge.lan/music/a.wav" << false;
    QTest::newRow("another port") << kEdge << "http://edge.lan:1338/music/a.wav" << false;
    QTest::newRow("another host") << kEdge << "http://cdn.example:1337/music/a.wav" << false;
    QTest::newRow("another scheme") << kEdge << "https://edge.lan:1337/music/a.wav" << false;
    QTest::newRow("user info") << kEdge << "http://u@edge.lan:1337/music/a.wav" << false;
    QTest::newRow("file URL") << kEdge << "file:///home/u/music_cache/1.wav" << false;
    QTest::newRow("https default port") << secure << "https://edge.lan/music/a.wav" << true;
    QTest::newRow("https to http port 80") << secure << "http://edge.lan/music/a.wav" << false;
}

void TestMusicRecords::keyOnlyOnTheApplianceOwnOrigin()
{
    QFETCH(OrvaneServer, server);
    QFETCH(QString, url);
    QFETCH(bool, keyed);

    const QUrl given(url);
    const QUrl sent = musicauth::authUri(server, given);
    // An unkeyed URL must come back unchanged, query included.
    if (!keyed) {
        QCOMPARE(sent, given);
        return;
    }
    QCOMPARE(mkeyOf(sent), kKey);
    // Exactly one mkey item, so a stale key is replaced rather than joined by a second one.
    QCOMPARE(QUrlQuery(sent).allQueryItemValues(QStringLiteral("mkey")).size(), 1);
    // Everything else of the URL as it was, and the key comes off again whole.
    QUrlQuery others(given);
    others.removeAllQueryItems(QStringLiteral("mkey"));
    QUrlQuery sentOthers(sent);
    sentOthers.removeAllQueryItems(QStringLiteral("mkey"));
    // Removing mkey from both sides checks that the other query items keep their values and order.
    QCOMPARE(sentOthers.toString(), others.toString());
    // Comparing without the query checks that scheme, host, port, path and fragment are untouched.
    QCOMPARE(sent.adjusted(QUrl::RemoveQuery), given.adjusted(QUrl::RemoveQuery));
    // withoutKey strips the key again, for URLs that are shown or stored.
    QVERIFY(!musicauth::withoutKey(sent).toString().contains(u"mkey"));
}

void TestMusicRecords::offlineFileNames_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");

    // Hashes worked out once with FNV-1a (32 bits) over the UTF-8: a changed hash would lose every
    // offline file kept by an earlier version.
    QTest::newRow(".flac") << "http://edge.lan:1337/songs/track.flac"
                           << "1fe2de54.flac";
    QTest::newRow("no extension") << "http://edge.lan:1337/stream/42"
                                  << "2d2fada9.mp3";
    QTest::newRow("dash after the dot") << "http://edge.lan:1337/music/a.b-c"
                                        << "fdb91659.mp3";
    // The suffix is kept only when it has at most 10 letters. With 11 or 40 letters, a dash after
    // the dot or no dot at all, the name falls back to .mp3.
    QTest::newRow("40 letters") << "http://edge.lan:1337/music/x." + QString(40, u'a') << "9a0e6550.mp3";
    QTest::newRow("10 letters") << "http://edge.lan:1337/music/x.abcdefghij"
                                << "8d0b8d63.abcdefghij";
    QTest::newRow("11 letters") << "http://edge.lan:1337/music/x.abcdefghijk"
                                << "112f0398.mp3";
    // The hash is written in lowercase hex without leading zeros, so it can be shorter than 8
    // digits.
    QTest::newRow("no leading zeros") << "http://edge.lan:1337/music/163.wav"
                                      << "994f4a.wav";
    QTest::newRow("UTF-8 of the id") << QString::fromUtf8("http://edge.lan:1337/music/téé.wav") << "8b679d0a.wav";
    // An id that is not a URL still gets a name, with the suffix taken after its last dot.
    QTest::newRow("not a URL") << "not a url/with.ogg"
                               << "c8e1adbc.ogg";
    // Only the path's suffix counts, not one inside the query. The hash is not given for this row.
    QTest::newRow("query is not the path") << "http://edge.lan:1337/stream/42?f=a.wav" << QString();
}

void TestMusicRecords::offlineFileNames()
{
    QFETCH(QString, id);
    QFETCH(QString, name);

    const QString made = offlineindex::cacheFileName(id);
    // An empty name column means that only the .mp3 ending is checked.
    if (name.isEmpty()) {
        QVERIFY(made.endsWith(u".mp3"));
        return;
    }
    QCOMPARE(made, name);
}

void TestMusicRecords::indexIsWrittenInItsExactForm()
{
    // An empty list encodes as "[]".
    QCOMPARE(offlineindex::encodeGallery({}), QStringLiteral("[]"));

    // duration is set but is not part of the written index, so it does not show up in the text
    // below.
    TrackItem bare;
    bare.id = QStringLiteral("http://edge.lan:1337/music/b.wav");
    bare.title = QStringLiteral("B");
    bare.duration = std::chrono::milliseconds(9000);
    // "modified" read back from an older index as an integer is written as a real.
    TrackItem older = indexed(QStringLiteral("http://edge.lan:1337/music/c.wav"), 0);
    older.extras = ojson::Object{{QStringLiteral("modified"), ojson::Value(12)}};
    // The members are always written in the order id, title, artist, album, artUri, extras, with
    // no whitespace. Unset optional members are written as null rather than left out.
    QCOMPARE(
        offlineindex::encodeGallery(
            {indexed(QStringLiteral("http://edge.lan:1337/music/a.wav"), 1700000000.0), bare, older}),
        QString::fromUtf8(R"([{"id":"http://edge.lan:1337/music/a.wav","title":"Dawn \"Lo-Fi\"","artist":"Edge One",)"
                          R"("album":"Orvane Music","artUri":"http://edge.lan:1337/music/covers/1.png",)"
                          R"("extras":{"download":"/music/a.wav?dl=1","lyrics":"la la\nla","prompt":"lo-fi",)"
                          R"("modified":1700000000.0,"server":"Edge One"}},)"
                          R"({"id":"http://edge.lan:1337/music/b.wav","title":"B","artist":null,"album":null,)"
                          R"("artUri":null,"extras":null},)"
                          R"({"id":"http://edge.lan:1337/music/c.wav","title":"Dawn \"Lo-Fi\"","artist":"Edge One",)"
                          R"("album":"Orvane Music","artUri":"http://edge.lan:1337/music/covers/1.png",)"
                          R"("extras":{"modified":12.0}}])"));
}

void TestMusicRecords::indexReadsBackWhatWasWritten()
{
    // 1700000000.5 checks that a fraction survives, and 3 checks a small whole real. The https id
    // shows that https ids are accepted.
    const QList<TrackItem> tracks{indexed(QStringLiteral("http://edge.lan:1337/music/a.wav"), 1700000000.5),
                                  indexed(QStringLiteral("https://cdn.example/x.ogg"), 3)};
    const QString text = offlineindex::encodeGallery(tracks);
    // Decoding must give equal tracks, and re-encoding must give identical text, so repeated saves
    // never change the file.
    QCOMPARE(offlineindex::decodeGallery(text), tracks);
    QCOMPARE(offlineindex::encodeGallery(offlineindex::decodeGallery(text)), text);
}

void TestMusicRecords::indexWithNullsAndMissingMembers()
{
    // Null and missing members decode alike. An artUri that does not parse as a URL is dropped
    // while its track is kept.
    const QList<TrackItem> tracks = offlineindex::decodeGallery(QString::fromUtf8(
        R"([{"id":"http://e:1/a.wav","title":null,"artist":null,"album":null,"artUri":null,)"
        R"("extras":null},{"id":"http://e:1/b.wav"},{"id":"http://e:1/c.wav","artUri":"http://e:1/%zz"}])"));
    QCOMPARE(tracks.size(), 3);
    for (const TrackItem &track : tracks) {
        // A null or missing title falls back to "Track", as in the library reader.
        QCOMPARE(track.title, QStringLiteral("Track"));
        QVERIFY(!track.artist && !track.album && !track.artUrl && !track.extras && !track.duration);
    }
    // The third track keeps its id even though its cover was dropped.
    QCOMPARE(tracks[2].id, QStringLiteral("http://e:1/c.wav"));
}

void TestMusicRecords::damagedIndexIsDroppedWhole_data()
{
    QTest::addColumn<QString>("text");
    // Each damaged row puts this valid element first, so the rows show that one later bad element
    // empties the whole result.
    const QString good = QString::fromUtf8(R"({"id":"http://e:1/a.wav","title":"A"})");
    QTest::newRow("not JSON") << "[{\"id\":";
    QTest::newRow("not a list") << R"({"id":"http://e:1/a.wav"})";
    QTest::newRow("element not an object") << "[" + good + ",\"x\"]";
    QTest::newRow("id missing") << "[" + good + R"(,{"title":"B"}])";
    QTest::newRow("id a number") << "[" + good + R"(,{"id":5}])";
    // An id that is not an http URL fails the index, unlike a bad artUri.
    QTest::newRow("id not http") << "[" + good + R"(,{"id":"file:///etc/passwd"}])";
    QTest::newRow("title a number") << "[" + good + R"(,{"id":"http://e:1/b.wav","title":1}])";
    QTest::newRow("artist a list") << "[" + good + R"(,{"id":"http://e:1/b.wav","artist":[]}])";
    QTest::newRow("album a bool") << "[" + good + R"(,{"id":"http://e:1/b.wav","album":true}])";
    QTest::newRow("artUri an object") << "[" + good + R"(,{"id":"http://e:1/b.wav","artUri":{}}])";
    QTest::newRow("extras a text") << "[" + good + R"(,{"id":"http://e:1/b.wav","extras":"x"}])";
}

void TestMusicRecords::damagedIndexIsDroppedWhole()
{
    QFETCH(QString, text);
    // Any damage gives an empty list, and no error is reported.
    QVERIFY(offlineindex::decodeGallery(text).isEmpty());
}

QTEST_GUILESS_MAIN(TestMusicRecords)
#include "test_music_records.moc"

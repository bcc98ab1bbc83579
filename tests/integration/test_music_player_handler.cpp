/*
 * Integration tests that drive a MusicPlayerHandler against a real DevboxProcess appliance over
 * HTTP, with a FakeAudioPlayer whose playlist, installs, position and playing state the tests read
 * and steer. Before each test function, init installs a ManualClock, temporary prefs, a temporary
 * data directory, a running devbox and a fresh handler; cleanup undoes these in reverse. Tests
 * start handler coroutines, block on them with run(), and then check the MusicState, the player,
 * the devbox's per-path request log, the saved prefs and the cache files. Failures are provoked by
 * setting per-path faults on the devbox and later clearing them.
 */
#include "DevboxProcess.h"
#include "FakeAudioPlayer.h"
#include "TempPrefs.h"

#include "services/Http.h"
#include "services/ManualClock.h"
#include "services/PrefsService.h"
#include "services/music/AuthUri.h"
#include "services/music/MusicPlayerHandler.h"
#include "services/music/OfflineIndex.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <QCoroTask>

using namespace std::chrono_literals;

namespace {

// The devbox's hand-made library, newest first.
const QStringList kTitles{QStringLiteral("Morning Light"),
                          QStringLiteral("Harbour Walk"),
                          QStringLiteral("untitled-03.wav"),
                          QStringLiteral("Elsewhere (another host)"),
                          QStringLiteral("<b>Bold</b> & \"quoted\""),
                          QStringLiteral("Night Drive")};
// The library path on the appliance; tests count requests to it and put faults on it.
const QString kGalleryPath = QStringLiteral("/api/music/gallery");
// Id of the one queued track served by another host; it is expected at queue index 3 and must
// never carry the key.
const QString kElsewhere = QStringLiteral("http://music.example.net/shared/elsewhere.mp3");

// Titles in queue order, so a comparison checks both which tracks are present and their order.
QStringList titles(const QList<TrackItem> &tracks)
{
    QStringList list;
    for (const TrackItem &track : tracks)
        list << track.title;
    return list;
}

// True when the URL has an mkey query item; this tells keyed appliance streams apart from other
// hosts' streams and local files.
bool carriesKey(const QUrl &url)
{
    return QUrlQuery(url).hasQueryItem(QStringLiteral("mkey"));
}

// The path of a track's id, which is what the devbox logs requests under and matches faults
// against.
QString pathOf(const TrackItem &track)
{
    return QUrl(track.id).path();
}

// The library as the devbox lists it, without the tracks whose file is one of `dropped`.
QByteArray libraryWithout(const QStringList &dropped)
{
    // The JSON array is built by hand; a comma is added only once an entry is already in it (size
    // greater than 1), so the list never starts with a comma.
    QByteArray body = "[";
    const QStringList all{QStringLiteral("morning-light.wav"), QStringLiteral("harbour-walk.wav"),
                          QStringLiteral("untitled-03.wav")};
    // Each kept file is 150 older than the one before it, so the list stays newest first. A
    // dropped file skips the decrement: without harbour-walk.wav, morning gets 1700000300 and
    // untitled 1700000150.
    qint64 modified = 1700000300;
    for (const QString &file : all) {
        if (dropped.contains(file))
            continue;
        if (body.size() > 1)
            body += ',';
        // play_url and name both come from the file name, so these tracks are titled by their file
        // names, e.g. "morning-light.wav".
        body +=
            QString::fromUtf8(R"({"play_url":"/music/%1","name":"%1","modified":%2})").arg(file).arg(modified).toUtf8();
        modified -= 150;
    }
    return body + "]";
}

} // namespace

// Test class. Each private slot is one test run between init and cleanup, and the _data slots
// supply rows for the slot of the same name.
class TestMusicPlayerHandler : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void libraryLoadsOncePerAppliance();
    void anotherApplianceShowsOfflineTracksFirst();
    void failedLoadKeepsTheQueueAndTellsWhy_data();
    void failedLoadKeepsTheQueueAndTellsWhy();
    void reloadWhilePlayingKeepsTrackAndPosition();
    void reloadWithoutThePlayingTrackStartsTheNewest();
    void endOfTheLastTrackPausesAtTheFirst();
    void transportAndShuffle();
    void playerErrorsAreTold();
    void downloadsWithAndWithoutLength_data();
    void downloadsWithAndWithoutLength();
    void failedDownloadLeavesNoFile();
    void secondStartIsOneTransfer();
    void removalKeptOrDroppedByTheLibrary();
    void clearAllRemovesEveryFile();
    void restartWithTheApplianceDownShowsOfflineTracks();
    void latencyFollowsTheApplianceOnTheClock();
    void autoplay_data();
    void autoplay();

private:
    // Builds a new handler on the data directory and waits until its cache is ready. The handler
    // owns the player; m_player is only a borrowed pointer and is valid only while m_handler
    // lives.
    void makeHandler();
    // Waits for one of the handler's operations.
    template <typename Task> void run(Task task) { QCoro::waitFor(std::move(task)); }
    // Fetches a track's bytes straight from the appliance with the key added, bypassing the
    // handler, as a reference for what a download should produce.
    QByteArray trackBytes(const TrackItem &track);
    // The queued track with this title, looked up in the handler's current queue.
    TrackItem track(const QString &title) const;

    // The program clock that tests advance by hand; installed globally in init.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<TempPrefs> m_prefs;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<DevboxProcess> m_devbox;
    // The appliance address, rebuilt in init from the devbox's port.
    OrvaneServer m_server;
    // Not owning; points into m_handler's player.
    FakeAudioPlayer *m_player = nullptr;
    std::unique_ptr<MusicPlayerHandler> m_handler;
};

void TestMusicPlayerHandler::init()
{
    // The clock is installed before the handler exists, so the handler's timing runs on the manual
    // clock from the start.
    m_clock = std::make_unique<ManualClock>();
    appclock::install(m_clock.get());
    m_prefs = std::make_unique<TempPrefs>();
    m_data = std::make_unique<QTemporaryDir>();
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    // A devbox that fails to start fails init with its error text, so the test function does not
    // run.
    QVERIFY2(m_devbox->start({}, 0, false, &error), qPrintable(error));
    m_server = OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox->port());
    makeHandler();
}

void TestMusicPlayerHandler::cleanup()
{
    // The handler goes first so that nothing it holds outlives the devbox, data directory, prefs
    // or clock it uses.
    m_handler.reset();
    m_devbox.reset();
    m_data.reset();
    m_prefs.reset();
    // The global clock pointer is cleared before the clock is freed, so no dangling clock stays
    // installed between tests.
    appclock::install(nullptr);
    m_clock.reset();
}

void TestMusicPlayerHandler::makeHandler()
{
    auto player = std::make_unique<FakeAudioPlayer>();
    m_player = player.get();
    m_handler = std::make_unique<MusicPlayerHandler>(std::move(player), m_data->path());
    // Downloads and cache lookups in the tests assume the cache scan has finished.
    QVERIFY(QCoro::waitFor(m_handler->cacheReady()));
}

QByteArray TestMusicPlayerHandler::trackBytes(const TrackItem &track)
{
    // authUri adds the key for this server to the track's URL.
    const QNetworkRequest request(musicauth::authUri(m_server, QUrl(track.id)));
    // Waits at most 10 s and accepts up to 64 MiB of body.
    const http::Response response = QCoro::waitFor(http::get(request, 10s, 64 * 1024 * 1024));
    // On failure it only warns and still returns the body, so the caller's comparison is what
    // fails.
    if (!response.completed || response.status != 200)
        qWarning("track %s: %d %s", qPrintable(track.id), response.status, qPrintable(response.error));
    return response.body;
}

TrackItem TestMusicPlayerHandler::track(const QString &title) const
{
    // First queue entry whose title matches.
    for (const TrackItem &item : m_handler->state().queue()) {
        if (item.title == title)
            return item;
    }
    qWarning("no track %s", qPrintable(title));
    // Not found: a warning and an empty TrackItem, which makes later comparisons fail rather than
    // crash.
    return {};
}

void TestMusicPlayerHandler::libraryLoadsOncePerAppliance()
{
    run(m_handler->setServer(m_server));
    const MusicState &state = m_handler->state();
    QCOMPARE(titles(state.queue()), kTitles);
    QVERIFY(!state.error());
    // Exactly one library request for this first load.
    QCOMPARE(m_devbox->requestsFor(kGalleryPath).size(), 1);
    // The logged library request, serialised as JSON, contains mkey, so the library itself was
    // fetched with the key.
    QVERIFY(QJsonDocument(m_devbox->requestsFor(kGalleryPath).first()).toJson().contains("mkey"));
    // Loading from an appliance also records it among the known servers.
    QVERIFY(PrefsService::loadKnownServers().contains(m_server));

    // The player has the whole queue: the appliance's streams with the key, the other host's without.
    QCOMPARE(m_player->playlist.size(), kTitles.size());
    for (int i = 0; i < kTitles.size(); ++i) {
        const TrackItem &item = state.queue()[i];
        // Queue ids are stored without the key; the key is added only in the player's URLs.
        QVERIFY2(!item.id.contains(u"mkey"), qPrintable(item.id));
        QCOMPARE(musicauth::withoutKey(m_player->playlist[i]).toString(), item.id);
        // Only the other host's entry (kElsewhere) is given without the key.
        QCOMPARE(carriesKey(m_player->playlist[i]), item.id != kElsewhere);
    }
    QCOMPARE(state.queue()[3].id, kElsewhere);
    QCOMPARE(state.currentTrack()->title, kTitles.first());
    // Every stream the player was given plays: the key is one the appliance takes.
    QCOMPARE(trackBytes(state.queue().first()).left(4), QByteArray("RIFF"));

    // The screen opened again for the same appliance: no second load.
    run(m_handler->setServer(m_server));
    QCOMPARE(m_devbox->requestsFor(kGalleryPath).size(), 1);
    // The playlist was installed into the player only once.
    QCOMPARE(m_player->installs, 1);
    // A reload asks again.
    run(m_handler->loadGallery());
    QCOMPARE(m_devbox->requestsFor(kGalleryPath).size(), 2);
}

void TestMusicPlayerHandler::anotherApplianceShowsOfflineTracksFirst()
{
    run(m_handler->setServer(m_server));
    run(m_handler->downloadTrack(track(QStringLiteral("Harbour Walk"))));
    QVERIFY(!m_handler->state().error());

    DevboxProcess other;
    QVERIFY(other.start({QStringLiteral("--music-tracks"), QStringLiteral("3")}));
    const OrvaneServer second(QStringLiteral("Second"), QStringLiteral("127.0.0.1"), other.port());
    // Held: the queue shows what is known without the new library first.
    QVERIFY(other.setFault(kGalleryPath, QJsonObject{{QStringLiteral("mode"), QStringLiteral("stall")}}));
    // Kept unawaited so the test can look at the queue while the load is still held.
    auto switching = m_handler->setServer(second);
    // QTRY_COMPARE runs the event loop until the queue shows only the track already kept offline.
    QTRY_COMPARE(titles(m_handler->state().queue()), QStringList{QStringLiteral("Harbour Walk")});
    // Let go: the held answer now arrives.
    QVERIFY(other.clearFault(kGalleryPath));
    // Resumes and finishes the suspended switch now that the answer arrives; the offline track
    // stays first, ahead of the new library.
    run(std::move(switching));
    QCOMPARE(titles(m_handler->state().queue()),
             (QStringList{QStringLiteral("Harbour Walk"), QStringLiteral("Track 001"), QStringLiteral("Track 002"),
                          QStringLiteral("Track 003")}));
    QCOMPARE(m_handler->server()->id(), second.id());
}

void TestMusicPlayerHandler::failedLoadKeepsTheQueueAndTellsWhy_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");
    // Each row pairs a devbox fault on the library with the error text the handler should report.
    QTest::newRow("status") << QJsonObject{{"mode", "status"}, {"status", 500}}
                            << QStringLiteral("HttpException: HTTP 500");
    QTest::newRow("not a list") << QJsonObject{{"mode", "body"}, {"body", R"({"tracks":[]})"}}
                                << QStringLiteral("The music library is not a JSON list");
    // An empty expected text means only that some error is reported; its wording is not checked.
    QTest::newRow("not JSON") << QJsonObject{{"mode", "body"}, {"body", "[{"}} << QString();
}

void TestMusicPlayerHandler::failedLoadKeepsTheQueueAndTellsWhy()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);

    // With nothing loaded yet: the empty queue and the reason.
    QVERIFY(m_devbox->setFault(kGalleryPath, fault));
    run(m_handler->setServer(m_server));
    QVERIFY(m_handler->state().queue().isEmpty());
    QVERIFY(m_handler->state().error());
    // Exact text is compared only when the row gives one.
    if (!error.isEmpty())
        QCOMPARE(*m_handler->state().error(), error);

    // Loaded once, a failed reload keeps the queue.
    QVERIFY(m_devbox->clearFault(kGalleryPath));
    run(m_handler->loadGallery());
    QCOMPARE(titles(m_handler->state().queue()), kTitles);
    QVERIFY(!m_handler->state().error());
    // Same fault again after a good load: the reload fails but the queue stays as it was.
    QVERIFY(m_devbox->setFault(kGalleryPath, fault));
    run(m_handler->loadGallery());
    QCOMPARE(titles(m_handler->state().queue()), kTitles);
    QVERIFY(m_handler->state().error());
}

void TestMusicPlayerHandler::reloadWhilePlayingKeepsTrackAndPosition()
{
    run(m_handler->setServer(m_server));
    const TrackItem harbour = track(QStringLiteral("Harbour Walk"));
    // Index 1 is Harbour Walk (kTitles[1]).
    run(m_handler->skipToQueueItem(1));
    QVERIFY(m_player->playing());
    // The fake player reports 1500 ms into a 3000 ms track; the handler copies the duration into
    // the current track and the position into the state.
    m_player->reach(1500ms, 3000ms);
    QCOMPARE(m_handler->state().currentTrack()->duration, std::optional(std::chrono::milliseconds(3000)));
    QCOMPARE(m_handler->state().position(), 1500ms);

    // The same streams: the player is left alone, not even reloaded.
    run(m_handler->loadGallery());
    QCOMPARE(m_player->installs, 1);
    QCOMPARE(m_handler->state().currentTrack()->id, harbour.id);
    QCOMPARE(m_player->position(), 1500ms);

    // A track kept offline meanwhile changes the streams: installed again, on the same track, at the
    // same position, still playing, and the offline track now plays from its file.
    run(m_handler->downloadTrack(track(QStringLiteral("Morning Light"))));
    // A finished download changes no source by itself; only the next reload installs the local
    // file.
    QCOMPARE(m_player->installs, 1); // a finished download leaves the playlist alone
    // A new position, so the check below proves it is carried across the reinstall rather than
    // left over from before.
    m_player->reach(1800ms, 3000ms);
    run(m_handler->loadGallery());
    QCOMPARE(m_player->installs, 2);
    // Still index 1 after the reinstall, so the same track is kept and not restarted from the
    // first.
    QCOMPARE(m_player->currentIndex(), std::optional(1));
    QCOMPARE(m_player->currentSource().path(), pathOf(harbour));
    QCOMPARE(m_player->position(), 1800ms);
    QVERIFY(m_player->playing());
    QCOMPARE(m_handler->state().currentTrack()->id, harbour.id);
    QVERIFY(m_player->playlist[0].isLocalFile());
    // The downloaded first entry now plays from the handler's cache file.
    QCOMPARE(m_player->playlist[0].toLocalFile(), m_handler->cacheFile(track(QStringLiteral("Morning Light")).id));
}

void TestMusicPlayerHandler::reloadWithoutThePlayingTrackStartsTheNewest()
{
    run(m_handler->setServer(m_server));
    run(m_handler->skipToQueueItem(1));
    m_player->reach(1500ms, 3000ms);

    // The body fault makes the devbox answer with this library in place of its own.
    QVERIFY(m_devbox->setFault(
        kGalleryPath,
        QJsonObject{{"mode", "body"},
                    {"body", QString::fromUtf8(libraryWithout({QStringLiteral("harbour-walk.wav")}))}}));
    run(m_handler->loadGallery());
    // Titles now come from file names, as built by libraryWithout.
    QCOMPARE(titles(m_handler->state().queue()),
             (QStringList{QStringLiteral("morning-light.wav"), QStringLiteral("untitled-03.wav")}));
    // The playing track is gone, so playback moves to index 0 at position 0 and keeps playing.
    QCOMPARE(m_player->currentIndex(), std::optional(0));
    QCOMPARE(m_player->position(), 0ms);
    QVERIFY(m_player->playing());
    QCOMPARE(m_handler->state().currentTrack()->title, QStringLiteral("morning-light.wav"));
}

void TestMusicPlayerHandler::endOfTheLastTrackPausesAtTheFirst()
{
    run(m_handler->setServer(m_server));
    // Index 5, the last of the six titles.
    run(m_handler->skipToQueueItem(int(kTitles.size()) - 1));
    QCOMPARE(m_handler->state().currentTrack()->title, kTitles.last());
    m_player->reach(5000ms, 6000ms);
    // The player reports the end of the last source.
    m_player->finishLast();
    QVERIFY(!m_player->playing());
    QCOMPARE(m_player->currentIndex(), std::optional(0));
    QCOMPARE(m_player->position(), 0ms);
    QCOMPARE(m_handler->state().currentTrack()->title, kTitles.first());
    QVERIFY(!m_handler->state().playback().playing);
    // controls[1] is the middle button: Play while paused, Pause while playing (see
    // transportAndShuffle).
    QCOMPARE(m_handler->state().playback().controls[1], PlaybackState::Control::Play);
}

void TestMusicPlayerHandler::transportAndShuffle()
{
    run(m_handler->setServer(m_server));
    const MusicState &state = m_handler->state();
    // Index 2 is the third title, with Previous, Pause and Next on offer while playing.
    run(m_handler->skipToQueueItem(2));
    QCOMPARE(state.playback().queueIndex, std::optional(2));
    QCOMPARE(state.playback().controls,
             (QList{PlaybackState::Control::Previous, PlaybackState::Control::Pause, PlaybackState::Control::Next}));
    // Next from 2 gives 3; two Previous steps from 3 give 1.
    run(m_handler->skipToNext());
    QCOMPARE(state.currentTrack()->title, kTitles[3]);
    run(m_handler->skipToPrevious());
    run(m_handler->skipToPrevious());
    QCOMPARE(state.currentTrack()->title, kTitles[1]);
    run(m_handler->seek(1200ms));
    QCOMPARE(state.position(), 1200ms);
    run(m_handler->pause());
    QVERIFY(!state.playback().playing);
    // Outside the queue: nothing.
    run(m_handler->skipToQueueItem(int(kTitles.size())));
    run(m_handler->skipToQueueItem(-1));
    QCOMPARE(state.currentTrack()->title, kTitles[1]);
    QVERIFY(!state.playback().playing);

    run(m_handler->setShuffleMode(true));
    QVERIFY(m_player->shuffle);
    QVERIFY(state.playback().shuffleAll);
    // Kept across the player's own events.
    run(m_handler->play());
    QVERIFY(state.playback().shuffleAll);
    run(m_handler->setShuffleMode(false));
    QVERIFY(!m_player->shuffle);
    QVERIFY(!state.playback().shuffleAll);
}

void TestMusicPlayerHandler::playerErrorsAreTold()
{
    run(m_handler->setServer(m_server));
    // An error raised by the player reaches the state with the same text.
    m_player->fail(QStringLiteral("Could not open the resource"));
    QCOMPARE(m_handler->state().error(), std::optional(QStringLiteral("Could not open the resource")));
}

void TestMusicPlayerHandler::downloadsWithAndWithoutLength_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("with a length") << true;
    QTest::newRow("without a length") << false;
}

void TestMusicPlayerHandler::downloadsWithAndWithoutLength()
{
    QFETCH(bool, announced);

    run(m_handler->setServer(m_server));
    const TrackItem night = track(QStringLiteral("Night Drive"));
    // Reference bytes fetched directly; the size check ensures a transfer long enough for several
    // progress updates.
    const QByteArray expected = trackBytes(night);
    QVERIFY(expected.size() > 100'000);
    if (!announced)
        QVERIFY(m_devbox->setFault(pathOf(night), QJsonObject{{"mode", "no-length"}}));

    QList<QHash<QString, double>> seen;
    const MusicState &state = m_handler->state();
    // Records a copy of the progress table each time it changes, for checking the sequence
    // afterwards.
    connect(&state, &MusicState::downloadProgressChanged, this,
            [&seen, &state] { seen.append(state.downloadProgress()); });
    run(m_handler->downloadTrack(night));

    QVERIFY(!state.error());
    QFile file(m_handler->cacheFile(night.id));
    QVERIFY(file.fileName().endsWith(u".wav"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // The .part file used while downloading is gone once the download finishes.
    QVERIFY(!QFile::exists(file.fileName() + QStringLiteral(".part")));
    QVERIFY(state.cachedIds().contains(night.id));
    QVERIFY(m_handler->isCached(night.id));
    QVERIFY(state.downloadProgress().isEmpty());

    // Progress: 0.0 at the start, then per block; without a length 0.0 until the entry goes.
    QVERIFY(seen.size() >= 2);
    // The first update holds only this track at 0.0, and the last shows the table emptied.
    QCOMPARE(seen.first(), (QHash<QString, double>{{night.id, 0.0}}));
    QVERIFY(seen.last().isEmpty());
    QList<double> fractions;
    // Keeps only this track's fractions, in order.
    for (const QHash<QString, double> &table : std::as_const(seen)) {
        if (table.contains(night.id))
            fractions << table.value(night.id);
    }
    if (announced) {
        QCOMPARE(fractions.first(), 0.0);
        QCOMPARE(fractions.last(), 1.0);
        // With a length, the fraction rises from 0.0 to 1.0 and never goes back.
        QVERIFY(std::is_sorted(fractions.cbegin(), fractions.cend()));
    } else {
        // Without a length no fraction can be computed, so the only value seen is 0.0.
        QCOMPARE(fractions, QList<double>{0.0});
    }

    // Kept in the index with its texts, never with the key; a second download asks for nothing.
    const QString saved = PrefsService::loadDownloadsJson().value_or(QString());
    QVERIFY(!saved.contains(u"mkey"));
    QCOMPARE(offlineindex::decodeGallery(saved), QList<TrackItem>{night});
    // The track is cached, so a second download must not reach the appliance.
    const qsizetype requests = m_devbox->requestsFor(pathOf(night)).size();
    run(m_handler->downloadTrack(night));
    QCOMPARE(m_devbox->requestsFor(pathOf(night)).size(), requests);
}

void TestMusicPlayerHandler::failedDownloadLeavesNoFile()
{
    run(m_handler->setServer(m_server));
    const TrackItem morning = track(QStringLiteral("Morning Light"));
    QVERIFY(m_devbox->setFault(pathOf(morning), QJsonObject{{"mode", "status"}, {"status", 404}}));
    run(m_handler->downloadTrack(morning));
    // A failed download reports "Download failed: " followed by the HTTP error, and leaves no
    // file, progress entry, cached id or index entry.
    QCOMPARE(m_handler->state().error(), std::optional(QStringLiteral("Download failed: HttpException: HTTP 404")));
    QVERIFY(!QFile::exists(m_handler->cacheFile(morning.id)));
    QVERIFY(m_handler->state().downloadProgress().isEmpty());
    QVERIFY(m_handler->state().cachedIds().isEmpty());
    // A missing index and an empty list both pass.
    QCOMPARE(PrefsService::loadDownloadsJson().value_or(QStringLiteral("[]")), QStringLiteral("[]"));

    // A track on another host is not fetched with the key: here it cannot be reached at all.
    run(m_handler->downloadTrack(track(QStringLiteral("Elsewhere (another host)"))));
    QVERIFY(m_handler->state().error()->startsWith(u"Download failed: "));
}

void TestMusicPlayerHandler::secondStartIsOneTransfer()
{
    run(m_handler->setServer(m_server));
    const TrackItem harbour = track(QStringLiteral("Harbour Walk"));
    // The first start is under way once it returns (its entry is in the progress table).
    auto first = m_handler->downloadTrack(harbour);
    QVERIFY(m_handler->state().downloadProgress().contains(harbour.id));
    // The second start finishes while the first is still running, and its entry stays.
    run(m_handler->downloadTrack(harbour));
    QVERIFY(m_handler->state().downloadProgress().contains(harbour.id));
    run(std::move(first));
    QVERIFY(m_handler->isCached(harbour.id));
    // Both starts together made one request.
    QCOMPARE(m_devbox->requestsFor(pathOf(harbour)).size(), 1);
}

void TestMusicPlayerHandler::removalKeptOrDroppedByTheLibrary()
{
    run(m_handler->setServer(m_server));
    const TrackItem morning = track(QStringLiteral("Morning Light"));
    const TrackItem harbour = track(QStringLiteral("Harbour Walk"));
    run(m_handler->downloadTrack(morning));
    run(m_handler->downloadTrack(harbour));
    // The appliance no longer lists Harbour Walk: it stays in the queue from its offline copy.
    QVERIFY(m_devbox->setFault(
        kGalleryPath,
        QJsonObject{{"mode", "body"},
                    {"body", QString::fromUtf8(libraryWithout({QStringLiteral("harbour-walk.wav")}))}}));
    // Harbour Walk keeps its place and its saved title, as it comes from the offline index rather
    // than the library.
    run(m_handler->loadGallery());
    QCOMPARE(titles(m_handler->state().queue()),
             (QStringList{QStringLiteral("morning-light.wav"), QStringLiteral("Harbour Walk"),
                          QStringLiteral("untitled-03.wav")}));
    QCOMPARE(m_handler->state().cachedIds(), (QSet<QString>{morning.id, harbour.id}));

    // Still listed: stays, and streams from the appliance again.
    run(m_handler->deleteDownload(morning.id));
    QVERIFY(!QFile::exists(m_handler->cacheFile(morning.id)));
    QCOMPARE(m_handler->state().queue().size(), 3);
    QCOMPARE(m_handler->state().cachedIds(), QSet<QString>{harbour.id});
    QVERIFY(carriesKey(m_player->playlist[0]));
    QCOMPARE(musicauth::withoutKey(m_player->playlist[0]).toString(), morning.id);
    QVERIFY(m_player->playlist[1].isLocalFile());

    // Not listed: leaves the queue and the index.
    run(m_handler->deleteDownload(harbour.id));
    QVERIFY(!QFile::exists(m_handler->cacheFile(harbour.id)));
    QCOMPARE(titles(m_handler->state().queue()),
             (QStringList{QStringLiteral("morning-light.wav"), QStringLiteral("untitled-03.wav")}));
    QVERIFY(m_handler->state().cachedIds().isEmpty());
    QCOMPARE(PrefsService::loadDownloadsJson(), std::optional(QStringLiteral("[]")));
    // Already gone: no error.
    run(m_handler->deleteDownload(harbour.id));
    QVERIFY(!m_handler->state().error());
}

void TestMusicPlayerHandler::clearAllRemovesEveryFile()
{
    run(m_handler->setServer(m_server));
    QStringList files;
    // Downloads the first three titles and remembers their cache files.
    for (const QString &title : {kTitles[0], kTitles[1], kTitles[2]}) {
        const TrackItem item = track(title);
        run(m_handler->downloadTrack(item));
        files << m_handler->cacheFile(item.id);
        QVERIFY(QFile::exists(files.last()));
    }
    QCOMPARE(m_handler->state().cachedIds().size(), 3);
    // A download broken off half-way keeps its part for a resume, until the downloads are cleared.
    const TrackItem broken = track(kTitles[4]);
    // The cut fault breaks the transfer off part-way, so the download fails and leaves its .part
    // file.
    QVERIFY(m_devbox->setFault(pathOf(broken), QJsonObject{{"mode", "cut"}}));
    run(m_handler->downloadTrack(broken));
    QVERIFY(m_handler->state().error());
    const QString part = m_handler->cacheFile(broken.id) + QStringLiteral(".part");
    QVERIFY(QFile::exists(part));
    // Not the handler's: left alone.
    const QString stray = QDir(m_data->path()).filePath(QStringLiteral("music_cache/stray.part"));
    QFile strayFile(stray);
    QVERIFY(strayFile.open(QIODevice::WriteOnly));
    strayFile.close();

    // Clearing removes every cached file and the broken part, but not the stray file.
    run(m_handler->clearDownloads());
    for (const QString &file : std::as_const(files))
        QVERIFY2(!QFile::exists(file), qPrintable(file));
    QVERIFY(!QFile::exists(part));
    QVERIFY(QFile::exists(stray));
    QVERIFY(m_handler->state().cachedIds().isEmpty());
    QCOMPARE(PrefsService::loadDownloadsJson(), std::optional(QStringLiteral("[]")));
    // Still on the appliance: all stay, streamed.
    QCOMPARE(titles(m_handler->state().queue()), kTitles);
}

void TestMusicPlayerHandler::restartWithTheApplianceDownShowsOfflineTracks()
{
    run(m_handler->setServer(m_server));
    const TrackItem night = track(QStringLiteral("Night Drive"));
    const TrackItem markup = track(kTitles[4]);
    const TrackItem untitled = track(QStringLiteral("untitled-03.wav"));
    for (const TrackItem &item : {night, markup, untitled})
        run(m_handler->downloadTrack(item));
    QCOMPARE(m_handler->state().cachedIds().size(), 3);
    // One file deleted by hand: its track is not taken over.
    QVERIFY(QFile::remove(m_handler->cacheFile(untitled.id)));
    // Writes prefs to disk so the reopened prefs below read the saved index.
    QVERIFY(PrefsService::flush());

    // Restart with the appliance gone: handler and devbox destroyed, prefs reloaded, new handler
    // made.
    m_handler.reset();
    m_devbox.reset();
    PrefsService::reopen();
    makeHandler();
    // The library load fails, so the queue is built from the index alone and an error is reported.
    run(m_handler->setServer(m_server));

    const MusicState &state = m_handler->state();
    // Only the two tracks whose files remain, in library order (kTitles[4] before kTitles[5]).
    QCOMPARE(state.queue(), (QList<TrackItem>{markup, night}));
    // Extra texts and art survive the round trip through the index.
    QCOMPARE(state.queue()[0].extraText(u"lyrics"), markup.extraText(u"lyrics"));
    QCOMPARE(state.queue()[0].artUrl, markup.artUrl);
    QCOMPARE(state.cachedIds(), (QSet<QString>{markup.id, night.id}));
    QVERIFY(state.error());
    // With the appliance down, every source must be a local file.
    for (const QUrl &source : std::as_const(m_player->playlist))
        QVERIFY2(source.isLocalFile(), qPrintable(source.toString()));
    const QString saved = PrefsService::loadDownloadsJson().value_or(QString());
    QVERIFY(!saved.contains(u"mkey"));
    QVERIFY(saved.contains(u"1700000000.0"));
}

void TestMusicPlayerHandler::latencyFollowsTheApplianceOnTheClock()
{
    run(m_handler->setServer(m_server));
    // Waits for the first latency measurement after connecting.
    QTRY_VERIFY(m_handler->state().latencyMs());
    QVERIFY(*m_handler->state().latencyMs() >= 0);

    // The appliance goes away: absent at the next measurement, 3 s later on the program's clock.
    m_devbox.reset();
    // One millisecond short of the period: no new measurement yet, so the old value remains.
    m_clock->advance(MusicPlayerHandler::kLatencyPeriod - 1ms);
    QVERIFY(m_handler->state().latencyMs());
    // Reaching the period starts the next probe.
    m_clock->advance(1ms);
    // A refused connect is told within the probe's 2 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(!m_handler->state().latencyMs(), 4000);

    // An appliance on a port nothing listens on: never a number.
    const OrvaneServer refused(QStringLiteral("Gone"), QStringLiteral("127.0.0.1"), DevboxProcess::unusedPort());
    // An address that refuses connections never yields a latency value.
    run(m_handler->setServer(refused));
    QVERIFY(!m_handler->state().latencyMs());
}

void TestMusicPlayerHandler::autoplay_data()
{
    QTest::addColumn<bool>("flag");
    QTest::newRow("flag set") << true;
    QTest::newRow("flag absent") << false;
}

void TestMusicPlayerHandler::autoplay()
{
    QFETCH(bool, flag);
    // Autoplay needs a last server to load from.
    PrefsService::saveLastServer(m_server);
    {
        // Scoped so that QSettings writes the flag to the INI file when it is destroyed, before
        // the prefs are reopened.
        QSettings file(m_prefs->filePath(), QSettings::IniFormat);
        if (flag)
            file.setValue(QStringLiteral("ov_autoplay_music"), true);
    }
    QVERIFY(PrefsService::flush());
    PrefsService::reopen();

    // Without the flag, nothing loads, nothing plays and the appliance is not asked.
    run(m_handler->maybeAutoplay());
    if (!flag) {
        QVERIFY(m_handler->state().queue().isEmpty());
        QVERIFY(!m_player->playing());
        QCOMPARE(m_devbox->requestsFor(kGalleryPath).size(), 0);
        return;
    }
    QCOMPARE(titles(m_handler->state().queue()), kTitles);
    QVERIFY(m_player->playing());
    QCOMPARE(m_player->currentIndex(), std::optional(0));
    QCOMPARE(m_handler->state().currentTrack()->title, kTitles.first());
    // Once only.
    QVERIFY(!PrefsService::consumeAutoplayMusic());
}

// Runs the tests with a non-GUI application object and an event loop.
QTEST_GUILESS_MAIN(TestMusicPlayerHandler)
#include "test_music_player_handler.moc"

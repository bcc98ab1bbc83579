// The music player on the desktop's media controls: an MPRIS2 player on the tests' session bus, read and
// driven by real clients (dbus-send, python3-dbus, playerctl). The player behind it is a small stand-in
// that records the commands and moves the published state as the real one would.
#include "DevboxProcess.h"
#include "JsonLinesProcess.h"
#include "TestEnvSkip.h"

#include "Platform.h"
#include "linux/MprisMediaSession.h"
#include "services/ManualClock.h"
#include "services/ObservableFlag.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicMediaSession.h"
#include "services/music/MusicState.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using std::chrono::milliseconds;

namespace {

// The bus name the player claims. The playerctl checks name the player by the part after the MPRIS
// prefix, so "orvanezavudo" there must stay in step with this.
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.orvanezavudo");
// MPRIS fixes one object path for both the root and the Player interface; dbusSend addresses every
// call here.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
// Also the interface a player PropertiesChanged record reports, and the one Properties.Get and Set
// name.
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The access key comes from the build. The cover test checks that its text never reaches anything
// the desktop is given.
const QString kKey = QStringLiteral(ORVANE_TEST_ACCESS_KEY);

// Builds a queue entry whose id sits on loopback port 1. That port is never the devbox's, so
// authUri hands ids back untouched.
TrackItem track(const QString &n, const QString &title, const QString &artist, const QString &album)
{
    TrackItem item;
    item.id = QStringLiteral("http://127.0.0.1:1/music/%1.wav").arg(n);
    item.title = title;
    item.artist = artist;
    item.album = album;
    // 180000 ms is published as mpris:length 180000000, because MPRIS counts microseconds.
    item.duration = milliseconds(180000);
    return item;
}

// The player as far as the media controls need it: every command is recorded, and play, pause,
// next, previous, seek and shuffle move the state the way the real player publishes them.
class RecordingCommands : public MusicCommands {
public:
    // Commands in the order they arrived. Tests compare the whole list, so a command sent twice,
    // or one sent on its own, fails them.
    QStringList calls;
    // Where the appliance takes the key (authUri adds it as mkey there).
    int appliancePort = -1;

    // The session reads and watches this state. Tests also set it directly to stand for the app's
    // own screens, which records no call.
    MusicState &state() override { return m_state; }
    // Commands the media controls never send finish at once and record nothing.
    QCoro::Task<> setServer(OrvaneServer) override { co_return; }
    QCoro::Task<> loadGallery() override { co_return; }
    // Records the call, then moves the published state so PlaybackStatus follows, as a real player
    // would.
    QCoro::Task<> play() override
    {
        calls << QStringLiteral("play");
        setPlaying(true);
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        setPlaying(false);
        co_return;
    }
    QCoro::Task<> skipToNext() override
    {
        calls << QStringLiteral("next");
        moveBy(1);
        co_return;
    }
    QCoro::Task<> skipToPrevious() override
    {
        calls << QStringLiteral("previous");
        moveBy(-1);
        co_return;
    }
    // Records milliseconds. For example, Seek by 5000000 µs from the 10 s start arrives as "seek
    // 15000".
    QCoro::Task<> seek(milliseconds position) override
    {
        calls << QStringLiteral("seek %1").arg(position.count());
        m_state.setPosition(position);
        co_return;
    }
    // Recorded only; the state does not move.
    QCoro::Task<> skipToQueueItem(int index) override
    {
        calls << QStringLiteral("item %1").arg(index);
        co_return;
    }
    // Copies the whole PlaybackState and writes it back, so fields other than shuffleAll keep
    // their values.
    QCoro::Task<> setShuffleMode(bool all) override
    {
        calls << (all ? QStringLiteral("shuffle on") : QStringLiteral("shuffle off"));
        PlaybackState playback = m_state.playback();
        playback.shuffleAll = all;
        m_state.setPlayback(playback);
        co_return;
    }
    QCoro::Task<> downloadTrack(TrackItem) override { co_return; }
    QCoro::Task<> downloadAll() override { co_return; }
    QCoro::Task<> deleteDownload(QString) override { co_return; }
    QCoro::Task<> clearDownloads() override { co_return; }
    // Adds the mkey query item only when both host and port match the devbox set by the cover
    // test. Any other URL is returned unchanged.
    QUrl authUri(const QUrl &url) const override
    {
        if (url.host() != QLatin1String("127.0.0.1") || url.port() != appliancePort)
            return url;
        QUrl withKey = url;
        // Built from the URL, so any query items it already has are kept, with the key appended
        // after them.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("mkey"), kKey);
        withKey.setQuery(query);
        return withKey;
    }

    // Public and unrecorded, so a test can set the starting state without it showing up in calls.
    void setPlaying(bool playing)
    {
        PlaybackState playback = m_state.playback();
        playback.playing = playing;
        m_state.setPlayback(playback);
    }
    // With three tracks: at 0, a step of -1 stays at 0; at 2, a step of +1 stays at 2. The
    // position is zeroed before the track changes, so the new track starts at 0.
    void moveBy(int step)
    {
        const QList<TrackItem> &queue = m_state.queue();
        // No index yet counts as the first track.
        const int at = m_state.playback().queueIndex.value_or(0);
        const int next = std::clamp(at + step, 0, int(queue.size()) - 1);
        PlaybackState playback = m_state.playback();
        playback.queueIndex = next;
        m_state.setPlayback(playback);
        m_state.setPosition(milliseconds(0));
        m_state.setCurrentTrack(queue.at(next));
    }

private:
    MusicState m_state;
};

// exitCode stays -1 when the client crashed, could not start, or was killed at the time limit.
struct ClientRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a client while this process keeps serving the bus: the player lives on this thread, so a
// blocking wait would leave the client without answers.
ClientRun runClient(const QString &program, const QStringList &arguments)
{
    // The loop ends on whichever comes first: the client finishing, failing to start (which gives
    // no finished signal), or the 20 s cap.
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    // Still running means the cap ended the loop. The client is killed so it does not outlive the
    // test.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    // The exit code counts only for a normal exit; a crash or kill reports -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// --print-reply makes dbus-send wait for the method's answer, so the player has been called by the
// time runClient returns.
ClientRun dbusSend(const QStringList &arguments)
{
    return runClient(QStringLiteral("dbus-send"),
                     QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=") + kName, kPath}
                         + arguments);
}

// Both interfaces' properties as python3-dbus sees them: each value is [D-Bus type, value].
QJsonObject readProperties()
{
    // On a failing client the warning carries its stderr. Output that does not parse gives an
    // empty object, so later comparisons fail instead of crashing.
    const ClientRun run = runClient(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(ORVANE_MPRIS_CLIENT_PATH), QStringLiteral("props"), kName});
    if (run.exitCode != 0)
        qWarning("mpris client: %s", qPrintable(run.err));
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// The Metadata value is [type, dict]; index 1 is the dict. A missing property yields an empty
// object.
QJsonObject metadataOf(const QJsonObject &properties)
{
    return properties[u"player"][u"Metadata"].toArray().at(1).toObject();
}

// The title a PropertiesChanged record's Metadata carries, if any.
QString titleIn(const QJsonObject &changed)
{
    // Each level is a [type, value] pair. The result is an empty string when the record carries no
    // Metadata or no title.
    return changed[u"Metadata"].toArray().at(1).toObject()[u"xesam:title"].toArray().at(1).toString();
}

// Found on PATH; tests that need playerctl skip or leave out that part without it.
bool hasPlayerctl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty();
}

} // namespace

// Each test builds its own session through startSession after init, so the queue can be edited
// first.
class TestMprisSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void trackPathsAreObjectPathsOfTheirOwnToken_data();
    void trackPathsAreObjectPathsOfTheirOwnToken();
    void clientReadsThePlayer();
    void trackTextsAreOneLineOfPlainText();
    void callsReachThePlayer_data();
    void callsReachThePlayer();
    void playerctlSeesAndDrivesThePlayer();
    void lockedPlayerShowsNoTrackTexts();
    void changesAreSignalledAndJumpsSeeked();
    void coverIsAPrivateCopyWithoutTheKey_data();
    void coverIsAPrivateCopyWithoutTheKey();
    void secondOwnerIsRefused();
    void programStartsTheRegisteredSession();

private:
    // Publishes the state of a stand-in player: three tracks, the first current and paused at 10 s.
    bool startSession();

    // The glue holds references to the commands, the flag and the installed clock, which is why
    // cleanup tears it down first.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<RecordingCommands> m_commands;
    std::unique_ptr<ObservableFlag> m_unlocked;
    std::unique_ptr<QTemporaryDir> m_artRoot;
    std::unique_ptr<MusicMediaSession> m_glue;
    // Copied into the player state by startSession; tests edit it beforehand to vary what is
    // published.
    QList<TrackItem> m_queue;
};

// Skips when no session bus is reachable. The clock is installed before any session exists to read
// the time.
void TestMprisSession::init()
{
    if (!QDBusConnection::sessionBus().isConnected())
        SKIP_OUTSIDE_TEST_ENV("no session bus");
    m_clock = std::make_unique<ManualClock>();
    appclock::install(m_clock.get());
    m_commands = std::make_unique<RecordingCommands>();
    // Unlocked by default; the locked test clears it before starting the session.
    m_unlocked = std::make_unique<ObservableFlag>(true);
    m_artRoot = std::make_unique<QTemporaryDir>();
    m_queue = {track(QStringLiteral("1"), QStringLiteral("Night Tone"), QStringLiteral("Devbox Choir"),
                     QStringLiteral("Test Signals")),
               track(QStringLiteral("2"), QStringLiteral("Second Tone"), QStringLiteral("Other Artist"),
                     QStringLiteral("More Signals")),
               track(QStringLiteral("3"), QStringLiteral("Third Tone"), QStringLiteral("Third Artist"),
                     QStringLiteral("Last Signals"))};
}

// The glue goes first because it uses the commands and the clock. The clock is uninstalled before
// it is freed, so nothing reads a destroyed clock.
void TestMprisSession::cleanup()
{
    m_glue.reset();
    m_commands.reset();
    appclock::install(nullptr);
    m_clock.reset();
}

// The state is complete before the glue exists, so the first publication already carries it.
// Position 10000 ms shows as 10000000 µs. playing is left false, so the status reads Paused.
// Returns false when the session cannot start.
bool TestMprisSession::startSession()
{
    MusicState &state = m_commands->state();
    state.setQueue(m_queue);
    PlaybackState playback;
    playback.queueIndex = 0;
    playback.processing = PlaybackState::Processing::Ready;
    state.setPlayback(playback);
    state.setCurrentTrack(m_queue.first());
    state.setDuration(milliseconds(180000));
    state.setPosition(milliseconds(10000));
    // The glue takes ownership of the desktop backend. Covers go in a folder under the temporary
    // dir, which the cover test checks disappears with the glue.
    auto desktop =
        std::make_unique<platform::MprisMediaSession>(QStringLiteral("Orvane Zavudo"), QStringLiteral("orvanemobile"));
    m_glue = std::make_unique<MusicMediaSession>(*m_commands, *m_unlocked, std::move(desktop),
                                                 m_artRoot->path() + QStringLiteral("/covers"));
    return m_glue->start();
}

// A trackid is a valid object path, and two tokens never share one (SetPosition names the track by it).
void TestMprisSession::trackPathsAreObjectPathsOfTheirOwnToken_data()
{
    // Tokens with characters outside the object-path alphabet, and ones that resemble escaped
    // output, check that the mapping round-trips and does not collide.
    QTest::addColumn<QString>("token");
    QTest::newRow("plain") << QStringLiteral("t12");
    QTest::newRow("underscore") << QStringLiteral("a_5F");
    QTest::newRow("escape lookalike") << QStringLiteral("a_");
    QTest::newRow("slashes and dots") << QStringLiteral("../x/y.z");
    QTest::newRow("not ascii") << QStringLiteral("t\u00e9\u4e00");
}

void TestMprisSession::trackPathsAreObjectPathsOfTheirOwnToken()
{
    QFETCH(QString, token);
    // The pattern is the object-path grammar without the bare root.
    const QString path = platform::MprisMediaSession::trackPath(token);
    static const QRegularExpression objectPath(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
    QVERIFY2(objectPath.match(path).hasMatch(), qPrintable(path));
    // tokenOf must invert trackPath exactly, since SetPosition finds its track by this path.
    QCOMPARE(platform::MprisMediaSession::tokenOf(path), token);
    QVERIFY(platform::MprisMediaSession::trackPath(token + QLatin1Char('x')) != path);
    // The no-track path stands for no token at all.
    QCOMPARE(platform::MprisMediaSession::tokenOf(platform::MprisMediaSession::kNoTrackPath), QString());
}

void TestMprisSession::clientReadsThePlayer()
{
    QVERIFY(startSession());
    // ListNames prints each name in quotes; matching with the quotes keeps a longer name with the
    // same prefix from passing.
    const ClientRun names = runClient(QStringLiteral("dbus-send"),
                                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.ListNames")});
    QVERIFY2(names.out.contains(QLatin1String("\"") + kName + QLatin1String("\"")), qPrintable(names.out));

    const QJsonObject properties = readProperties();
    const QJsonObject root = properties[u"root"].toObject();
    QCOMPARE(root[u"Identity"].toArray(), (QJsonArray{"s", "Orvane Zavudo"}));
    QCOMPARE(root[u"DesktopEntry"].toArray(), (QJsonArray{"s", "orvanemobile"}));
    QCOMPARE(root[u"CanQuit"].toArray(), (QJsonArray{"b", false}));
    QCOMPARE(root[u"CanRaise"].toArray(), (QJsonArray{"b", true}));
    QCOMPARE(root[u"HasTrackList"].toArray(), (QJsonArray{"b", false}));

    const QJsonObject player = properties[u"player"].toObject();
    QCOMPARE(player[u"PlaybackStatus"].toArray(), (QJsonArray{"s", "Paused"}));
    // The 10 s start position, in microseconds.
    QCOMPARE(player[u"Position"].toArray(), (QJsonArray{"x", 10000000}));
    QCOMPARE(player[u"Shuffle"].toArray(), (QJsonArray{"b", false}));
    // Each flag is checked on its own, so a failure names the one that is wrong.
    for (const char *flag : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
        QVERIFY2(player[QLatin1String(flag)].toArray() == (QJsonArray{"b", true}), flag);

    const QJsonObject metadata = metadataOf(properties);
    const QJsonArray trackId = metadata[u"mpris:trackid"].toArray();
    QCOMPARE(trackId.at(0).toString(), QStringLiteral("o"));
    QVERIFY2(trackId.at(1).toString().startsWith(QLatin1String("/org/orvane/zavudo/track/")),
             qPrintable(trackId.at(1).toString()));
    QCOMPARE(metadata[u"xesam:title"].toArray(), (QJsonArray{"s", "Night Tone"}));
    QCOMPARE(metadata[u"xesam:artist"].toArray(), (QJsonArray{"as", QJsonArray{"Devbox Choir"}}));
    QCOMPARE(metadata[u"xesam:album"].toArray(), (QJsonArray{"s", "Test Signals"}));
    QCOMPARE(metadata[u"mpris:length"].toArray(), (QJsonArray{"x", 180000000}));
    // No cover: the track has none.
    QVERIFY(!metadata.contains(u"mpris:artUrl"));
}

// A library's texts are the appliance's: line breaks, terminal escapes and NUL (which a D-Bus string
// cannot carry: the whole message would be refused) reach the desktop as spaces, and a text cut at the
// bound keeps whole characters.
void TestMprisSession::trackTextsAreOneLineOfPlainText()
{
    const QString emoji = QStringLiteral("\U0001F3B5");
    // The emoji ends past the bound, and the expected artist keeps none of it, not half of it.
    const QString longArtist = QString(MusicMediaSession::kMaxTextChars - 1, QLatin1Char('a')) + emoji;
    m_queue[0].title = QStringLiteral("Night\nTone\t\x1b[31mred\x1b[0m") + QChar(0) + QStringLiteral("end\x7f");
    m_queue[0].artist = longArtist;
    m_queue[0].album = QStringLiteral("\r\nSignals\u0085");
    QVERIFY(startSession());
    const QJsonObject metadata = metadataOf(readProperties());
    // Each control character becomes a space with no merging, so "\t\x1b" leaves two. The trailing
    // DEL's space is trimmed away.
    QCOMPARE(metadata[u"xesam:title"].toArray(), (QJsonArray{"s", "Night Tone  [31mred [0m end"}));
    QCOMPARE(metadata[u"xesam:artist"].toArray(),
             (QJsonArray{"as", QJsonArray{QString(MusicMediaSession::kMaxTextChars - 1, QLatin1Char('a'))}}));
    // Leading and trailing breaks, including the Unicode next-line, are trimmed off.
    QCOMPARE(metadata[u"xesam:album"].toArray(), (QJsonArray{"s", "Signals"}));
}

// Each method as a panel or a media key sends it, and what reached the player.
void TestMprisSession::callsReachThePlayer_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QStringList>("call");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("statusAfter");

    const QString player = kPlayer + QLatin1Char('.');
    // The rows take the first track's token to be "t1"; this path is what SetPosition must name to
    // reach the current track.
    const QString current = QStringLiteral("objpath:") + platform::MprisMediaSession::trackPath(QStringLiteral("t1"));
    QTest::newRow("PlayPause while paused")
        << false << QStringList{player + "PlayPause"} << QStringList{"play"} << "Playing";
    QTest::newRow("PlayPause while playing")
        << true << QStringList{player + "PlayPause"} << QStringList{"pause"} << "Paused";
    QTest::newRow("Play") << false << QStringList{player + "Play"} << QStringList{"play"} << "Playing";
    QTest::newRow("Pause") << true << QStringList{player + "Pause"} << QStringList{"pause"} << "Paused";
    // Stop becomes pause plus a return to the start.
    QTest::newRow("Stop") << true << QStringList{player + "Stop"} << QStringList{"pause", "seek 0"} << "Paused";
    QTest::newRow("Next") << false << QStringList{player + "Next"} << QStringList{"next"} << "Paused";
    QTest::newRow("Previous") << false << QStringList{player + "Previous"} << QStringList{"previous"} << "Paused";
    QTest::newRow("Seek on") << true << QStringList{player + "Seek", "int64:5000000"} << QStringList{"seek 15000"}
                             << "Playing";
    // 10 s minus 60 s clamps to the start.
    QTest::newRow("Seek before the start")
        << true << QStringList{player + "Seek", "int64:-60000000"} << QStringList{"seek 0"} << "Playing";
    // 10 s plus 600 s passes the 180 s track, which moves to the next track.
    QTest::newRow("Seek past the end") << true << QStringList{player + "Seek", "int64:600000000"} << QStringList{"next"}
                                       << "Playing";
    QTest::newRow("SetPosition on the current track")
        << false << QStringList{player + "SetPosition", current, "int64:42000000"} << QStringList{"seek 42000"}
        << "Paused";
    // A stale track id is ignored: nothing reaches the player.
    QTest::newRow("SetPosition on another track")
        << false
        << QStringList{player + "SetPosition",
                       "objpath:" + platform::MprisMediaSession::trackPath(QStringLiteral("t99")), "int64:42000000"}
        << QStringList{} << "Paused";
    // 181 s lies past the 180 s length, so it is ignored.
    QTest::newRow("SetPosition past the end")
        << false << QStringList{player + "SetPosition", current, "int64:181000000"} << QStringList{} << "Paused";
    QTest::newRow("Shuffle written") << false
                                     << QStringList{"org.freedesktop.DBus.Properties.Set", "string:" + kPlayer,
                                                    "string:Shuffle", "variant:boolean:true"}
                                     << QStringList{"shuffle on"} << "Paused";
}

void TestMprisSession::callsReachThePlayer()
{
    QFETCH(bool, playing);
    QFETCH(QStringList, call);
    QFETCH(QStringList, expected);
    QFETCH(QString, statusAfter);

    QVERIFY(startSession());
    // Sets the starting status without recording a call, so calls holds only what the method
    // caused.
    m_commands->setPlaying(playing);
    // The reply comes after the player was asked: nothing more arrives later.
    const ClientRun run = dbusSend(call);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(m_commands->calls, expected);

    // dbus-send prints the variant as a typed quoted string at the end of its reply.
    const ClientRun status = dbusSend({QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                       QStringLiteral("string:") + kPlayer, QStringLiteral("string:PlaybackStatus")});
    QVERIFY2(status.out.endsWith(QLatin1String("string \"") + statusAfter + QLatin1String("\"")),
             qPrintable(status.out));
}

// A second, independent client: the one desktops' media keys are often bound to.
void TestMprisSession::playerctlSeesAndDrivesThePlayer()
{
    if (!hasPlayerctl())
        SKIP_OUTSIDE_TEST_ENV("playerctl is not installed (scripts/install-deps installs it)");
    QVERIFY(startSession());
    const QString playerctl = QStringLiteral("playerctl");
    const ClientRun players = runClient(playerctl, {QStringLiteral("--list-all")});
    // --list-all prints each player by its short name, one per line.
    QVERIFY2(players.out.split(QLatin1Char('\n')).contains(QStringLiteral("orvanezavudo")), qPrintable(players.out));

    const QStringList onOurs{QStringLiteral("--player=orvanezavudo")};
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("metadata"), QStringLiteral("xesam:title")}).out,
             QStringLiteral("Night Tone"));
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("metadata"), QStringLiteral("xesam:artist")}).out,
             QStringLiteral("Devbox Choir"));
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("status")}).out, QStringLiteral("Paused"));

    // Starting from Paused, play-pause must arrive as play.
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("play-pause")}).exitCode, 0);
    QCOMPARE(m_commands->calls, QStringList{QStringLiteral("play")});
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("status")}).out, QStringLiteral("Playing"));
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("next")}).exitCode, 0);
    QCOMPARE(m_commands->calls, (QStringList{QStringLiteral("play"), QStringLiteral("next")}));
    QCOMPARE(runClient(playerctl, onOurs + QStringList{QStringLiteral("metadata"), QStringLiteral("xesam:title")}).out,
             QStringLiteral("Second Tone"));
}

// While the app is locked the desktop learns that something plays, and for how long, but not what.
void TestMprisSession::lockedPlayerShowsNoTrackTexts()
{
    // The monitor starts before the session, so it records every signal the session emits.
    JsonLinesProcess monitor;
    QString error;
    QVERIFY2(monitor.start({QStringLiteral(ORVANE_MPRIS_CLIENT_PATH), QStringLiteral("monitor")}, &error),
             qPrintable(error));
    // Locked before starting, so even the first publication hides the texts.
    m_unlocked->set(false);
    QVERIFY(startSession());

    QJsonObject metadata = metadataOf(readProperties());
    // The track id and length stay visible while locked.
    QCOMPARE(metadata[u"mpris:trackid"].toArray().at(0).toString(), QStringLiteral("o"));
    QCOMPARE(metadata[u"mpris:length"].toArray(), (QJsonArray{"x", 180000000}));
    for (const char *hidden : {"xesam:title", "xesam:artist", "xesam:album", "mpris:artUrl"})
        QVERIFY2(!metadata.contains(QLatin1String(hidden)), hidden);
    if (hasPlayerctl()) {
        const ClientRun title = runClient(
            QStringLiteral("playerctl"),
            {QStringLiteral("--player=orvanezavudo"), QStringLiteral("metadata"), QStringLiteral("xesam:title")});
        QCOMPARE(title.out, QString());
    }

    // A change of track while locked still names no title.
    m_commands->calls.clear();
    QVERIFY(dbusSend({kPlayer + QStringLiteral(".Next")}).exitCode == 0);
    QCOMPARE(m_commands->calls, QStringList{QStringLiteral("next")});
    // Waits for at least one record, so the check below is not run against an empty list.
    QTRY_VERIFY(!monitor.records(QStringLiteral("PropertiesChanged")).isEmpty());
    for (const QJsonObject &record : monitor.records(QStringLiteral("PropertiesChanged")))
        QVERIFY2(!QJsonDocument(record).toJson().contains("Second Tone"), QJsonDocument(record).toJson().constData());

    // Unlocking tells the desktop at once.
    m_unlocked->set(true);
    // Unlocking must be signalled without any further change of track.
    QTRY_VERIFY(QJsonDocument(monitor.records(QStringLiteral("PropertiesChanged")).last())
                    .toJson()
                    .contains("\"xesam:title\""));
    metadata = metadataOf(readProperties());
    QCOMPARE(metadata[u"xesam:title"].toArray(), (QJsonArray{"s", "Second Tone"}));
    m_unlocked->set(false);
    QTRY_VERIFY(!QJsonDocument(monitor.records(QStringLiteral("PropertiesChanged")).last())
                     .toJson()
                     .contains("\"xesam:title\""));
}

// Every change of a published property is signalled; steady playback is not a jump, a seek is.
void TestMprisSession::changesAreSignalledAndJumpsSeeked()
{
    JsonLinesProcess monitor;
    QString error;
    QVERIFY2(monitor.start({QStringLiteral(ORVANE_MPRIS_CLIENT_PATH), QStringLiteral("monitor")}, &error),
             qPrintable(error));
    QVERIFY(startSession());
    // The changed dict of the newest PropertiesChanged record, or an empty object before there is
    // one.
    const auto lastChange = [&] {
        const QList<QJsonObject> changes = monitor.records(QStringLiteral("PropertiesChanged"));
        return changes.isEmpty() ? QJsonObject() : changes.last()[u"changed"].toObject();
    };

    m_commands->setPlaying(true);
    QTRY_COMPARE(lastChange()[u"PlaybackStatus"].toArray(), (QJsonArray{"s", "Playing"}));
    QCOMPARE(monitor.records(QStringLiteral("PropertiesChanged")).last()[u"interface"].toString(), kPlayer);

    // Steady playback: the position moves with the clock (and a little late), no Seeked.
    for (int second = 1; second <= 3; ++second) {
        m_clock->advance(milliseconds(1000));
        m_commands->state().setPosition(milliseconds(10000 + second * 1000 - 150));
    }
    // The shuffle change is a marker: once its signal has arrived, the position updates before it
    // have been dealt with, so zero Seeked means none came.
    PlaybackState shuffled = m_commands->state().playback();
    shuffled.shuffleAll = true;
    m_commands->state().setPlayback(shuffled);
    QTRY_COMPARE(lastChange()[u"Shuffle"].toArray(), (QJsonArray{"b", true}));
    QCOMPARE(monitor.records(QStringLiteral("Seeked")).size(), 0);

    // A seek by the app's own screen.
    m_clock->advance(milliseconds(500));
    m_commands->state().setPosition(milliseconds(95000));
    QTRY_COMPARE(monitor.records(QStringLiteral("Seeked")).size(), 1);
    QCOMPARE(monitor.records(QStringLiteral("Seeked")).first()[u"position"].toArray(), (QJsonArray{"x", 95000000}));

    // Another track: new metadata; it starts at 0, which clients assume without a Seeked.
    m_commands->moveBy(1);
    QTRY_COMPARE(titleIn(lastChange()), QStringLiteral("Second Tone"));
    // The pause is a marker again, so the unchanged Seeked count covers the track change.
    m_commands->setPlaying(false);
    QTRY_COMPARE(lastChange()[u"PlaybackStatus"].toArray(), (QJsonArray{"s", "Paused"}));
    QCOMPARE(monitor.records(QStringLiteral("Seeked")).size(), 1);
}

// The cover comes from the appliance with the key, and goes to the desktop as a file of the app's own.
void TestMprisSession::coverIsAPrivateCopyWithoutTheKey_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("copied");
    // Only a real picture is copied; the other rows must leave no artUrl.
    QTest::newRow("a picture") << QStringLiteral("red") << true;
    QTest::newRow("not a picture") << QStringLiteral("corrupt") << false;
    QTest::newRow("missing") << QStringLiteral("absent") << false;
}

void TestMprisSession::coverIsAPrivateCopyWithoutTheKey()
{
    QFETCH(QString, image);
    QFETCH(bool, copied);

    // Each row has its own devbox, so the request count below is for this row alone.
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    JsonLinesProcess monitor;
    QVERIFY2(monitor.start({QStringLiteral(ORVANE_MPRIS_CLIENT_PATH), QStringLiteral("monitor")}, &error),
             qPrintable(error));
    // Only this server's URLs get the key from authUri.
    m_commands->appliancePort = devbox.port();
    const QString imagePath = QStringLiteral("/api/images/%1.png").arg(image);
    m_queue[0].artUrl = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(devbox.port()).arg(imagePath));
    QVERIFY(startSession());
    // Every row waits for this signal, including the ones whose cover fails.
    QSignalSpy settled(m_glue.get(), &MusicMediaSession::artSettled);
    QVERIFY(settled.wait(20000));

    // Fetched once, with the key (the devbox hides its value in the log).
    const QList<QJsonObject> requests = devbox.requestsFor(imagePath);
    QCOMPARE(requests.size(), 1);
    // The devbox logs "<hidden>" in place of the value, so this proves that the mkey item was
    // sent.
    QCOMPARE(requests.first()[u"query"][u"mkey"].toString(), QStringLiteral("<hidden>"));

    const QJsonObject properties = readProperties();
    const QJsonObject metadata = metadataOf(properties);
    const QString folder = m_artRoot->path() + QStringLiteral("/covers");
    if (copied) {
        const QJsonArray art = metadata[u"mpris:artUrl"].toArray();
        QCOMPARE(art.at(0).toString(), QStringLiteral("s"));
        const QUrl url(art.at(1).toString());
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        const QFileInfo file(url.toLocalFile());
        QCOMPARE(file.absolutePath(), folder);
        QFile bytes(file.filePath());
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        // Starts with the PNG signature: the bytes were copied as fetched.
        QVERIFY(bytes.readAll().startsWith("\x89PNG"));
        // No group or other bits on the file or on its folder.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(file.permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    } else {
        QVERIFY(!metadata.contains(u"mpris:artUrl"));
    }

    // Nothing the desktop was given names the appliance's address or its key.
    QByteArray published = QJsonDocument(properties).toJson();
    for (const QJsonObject &record : monitor.records())
        published += QJsonDocument(record).toJson();
    if (hasPlayerctl()) {
        published += runClient(QStringLiteral("playerctl"),
                               {QStringLiteral("--player=orvanezavudo"), QStringLiteral("metadata")})
                         .out.toUtf8();
    }
    QVERIFY(published.contains("Night Tone"));
    QVERIFY(!published.contains(kKey.toUtf8()));
    QVERIFY(!published.contains("mkey"));
    QVERIFY(!published.contains(QStringLiteral("127.0.0.1:%1").arg(devbox.port()).toUtf8()));

    // The copies go with the player.
    m_glue.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

void TestMprisSession::secondOwnerIsRefused()
{
    QVERIFY(startSession());
    // Another connection, as another instance of the program would have.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        platform::MprisMediaSession second(QStringLiteral("Second"), QStringLiteral("second"), other);
        // The name is already owned, so this start must fail.
        QVERIFY(!second.start());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    const QJsonObject properties = readProperties();
    // The first session still answers under its own identity.
    QCOMPARE(properties[u"root"][u"Identity"].toArray(), (QJsonArray{"s", "Orvane Zavudo"}));
}

// What start-up does: the registered backend, started; none registered, none started.
void TestMprisSession::programStartsTheRegisteredSession()
{
    const auto ownerOfName = [] {
        // Asks the bus daemon whether the name is owned right now.
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value();
    };
    // With nothing registered, start-up yields no session.
    platform::resetRegistrations();
    QCOMPARE(MusicMediaSession::startForDesktop(*m_commands, *m_unlocked, this), nullptr);

    platform::registerMediaSession(QStringLiteral("mpris"), [] {
        return std::make_unique<platform::MprisMediaSession>(QStringLiteral("Orvane Zavudo"),
                                                             QStringLiteral("orvanemobile"));
    });
    // With no parent, the unique_ptr alone owns the session and decides when the name is given up.
    std::unique_ptr<MusicMediaSession> session(MusicMediaSession::startForDesktop(*m_commands, *m_unlocked, nullptr));
    QVERIFY(session);
    QVERIFY(ownerOfName());
    // A second one in the same program is refused, and the first keeps the name.
    QCOMPARE(MusicMediaSession::startForDesktop(*m_commands, *m_unlocked, this), nullptr);
    QVERIFY(ownerOfName());
    // Destroying the session releases the name on the bus.
    session.reset();
    QVERIFY(!ownerOfName());
    // Cleared again, so later tests do not inherit this registration.
    platform::resetRegistrations();
}

QTEST_GUILESS_MAIN(TestMprisSession)
#include "test_mpris_session.moc"

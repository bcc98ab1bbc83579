// The Qt Multimedia playlist player against the test environment's real PulseAudio (a null sink), with
// short tones it writes itself and the devbox for HTTP sources.
#include "DevboxProcess.h"
#include "ToneFile.h"
#include "qt/QtAudioPlayer.h"

#include <QAudioOutput>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using platform::ProcessingState;
using std::chrono::milliseconds;

namespace {

// Audio starts and ends in real time on a shared machine: generous limits, never fixed waits.
constexpr int kAudioWaitMs = 20000;

// What a player went through, read at each of its notifications.
struct Trace {
    QList<int> indices; // the current index each time it changed
    // For each change of index: whether the item it changed to was waiting in the second player.
    QList<bool> preparedWhenLeft;
    QStringList errors;
    milliseconds lowestPositionWhilePlaying{-1};

    void attach(platform::QtAudioPlayer &player)
    {
        bool prepared = false;
        QObject::connect(&player, &platform::AudioPlayer::changed, &player, [this, &player, prepared]() mutable {
            const std::optional<int> index = player.currentIndex();
            if (index && (indices.isEmpty() || indices.last() != *index)) {
                indices.append(*index);
                preparedWhenLeft.append(prepared);
            }
            prepared = player.nextIsPrepared();
            if (player.playing() && player.processingState() == ProcessingState::Ready
                && (lowestPositionWhilePlaying < 0ms || player.position() < lowestPositionWhilePlaying))
                lowestPositionWhilePlaying = player.position();
        });
        QObject::connect(&player, &platform::AudioPlayer::failed, &player,
                         [this](const QString &error) { errors.append(error); });
    }
};

} // namespace

class TestQtAudioPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsThePlaylistInOrderToCompleted();
    void shuffledPlayVisitsEveryItemOnce();
    void nextAndPreviousStopAtTheEnds_data();
    void nextAndPreviousStopAtTheEnds();
    void seekBeforeTheSourceLoadedLands_data();
    void seekBeforeTheSourceLoadedLands();
    void opensNothingUntilPlayed();
    void sourceErrorsReachFailed_data();
    void sourceErrorsReachFailed();

private:
    QString tone(int n) const { return m_dir.filePath(QStringLiteral("tone%1.wav").arg(n)); }
    QList<QUrl> tones(int count) const;

    QTemporaryDir m_dir;
};

void TestQtAudioPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Lengths differ, so one item is never taken for another.
    const QList<milliseconds> lengths{700ms, 900ms, 600ms, 800ms, 1500ms};
    for (int i = 0; i < lengths.size(); ++i)
        QVERIFY(tonefile::write(tone(i), 330 + 110 * i, lengths.at(i)));
}

QList<QUrl> TestQtAudioPlayer::tones(int count) const
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(tone(i)));
    return urls;
}

void TestQtAudioPlayer::playsThePlaylistInOrderToCompleted()
{
    platform::QtAudioPlayer player;
    Trace trace;
    trace.attach(player);
    player.setPlaylist(tones(3), 0, 0ms);
    QCOMPARE(player.currentIndex(), std::optional(0));
    QCOMPARE(player.processingState(), ProcessingState::Idle);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Completed, kAudioWaitMs);
    QCOMPARE(trace.indices, (QList<int>{0, 1, 2}));
    // Each following item was open and waiting when the one before it ended.
    QCOMPARE(trace.preparedWhenLeft, (QList<bool>{false, true, true}));
    QVERIFY(trace.errors.isEmpty());
    // At the end of the last item, with its length known.
    QCOMPARE(player.currentIndex(), std::optional(2));
    QVERIFY(player.duration());
    QVERIFY2(qAbs((*player.duration() - 600ms).count()) < 50, qPrintable(QString::number(player.duration()->count())));
    QVERIFY2(player.position() >= *player.duration() - 100ms,
             qPrintable(QStringLiteral("%1 of %2").arg(player.position().count()).arg(player.duration()->count())));

    // What the music player does there: pause, back to the start of the first item, and it plays again.
    player.pause();
    player.seek(0ms, 0);
    QCOMPARE(player.currentIndex(), std::optional(0));
    QCOMPARE(player.position(), 0ms);
    QCOMPARE(player.processingState(), ProcessingState::Idle);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 100ms && player.processingState() == ProcessingState::Ready,
                             kAudioWaitMs);
    QCOMPARE(player.currentIndex(), std::optional(0));
    QVERIFY(qAbs((*player.duration() - 700ms).count()) < 50);
}

void TestQtAudioPlayer::shuffledPlayVisitsEveryItemOnce()
{
    platform::QtAudioPlayer player;
    Trace trace;
    trace.attach(player);
    player.setShuffle(true);
    player.setPlaylist(tones(4), 2, 0ms);
    const QList<int> order = player.playOrder();
    QCOMPARE(order.first(), 2);
    player.play();
    // Skipped through rather than played through: the order is what is checked, not the sound.
    for (int step = 1; step < 4; ++step) {
        QTRY_VERIFY_WITH_TIMEOUT(player.processingState() == ProcessingState::Ready, kAudioWaitMs);
        player.next();
    }
    QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Completed, kAudioWaitMs);
    QCOMPARE(trace.indices, order);
    QList<int> sorted = trace.indices;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, (QList<int>{0, 1, 2, 3}));
    QVERIFY(trace.errors.isEmpty());

    // Off again: the playlist's own order from the item it is on.
    player.setShuffle(false);
    QCOMPARE(player.playOrder(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(player.currentIndex(), std::optional(order.last()));
}

void TestQtAudioPlayer::nextAndPreviousStopAtTheEnds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    QTest::newRow("previous from the first") << 0 << false << 0;
    QTest::newRow("next from the last") << 2 << true << 2;
    QTest::newRow("next from the middle") << 1 << true << 2;
    QTest::newRow("previous from the middle") << 1 << false << 0;
}

void TestQtAudioPlayer::nextAndPreviousStopAtTheEnds()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    platform::QtAudioPlayer player;
    // The longest tone everywhere, so the item is still playing when the step is asked for.
    const QUrl longTone = QUrl::fromLocalFile(tone(4));
    player.setPlaylist({longTone, longTone, longTone}, start, 0ms);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 300ms, kAudioWaitMs);
    const milliseconds before = player.position();
    forward ? player.next() : player.previous();
    QCOMPARE(player.currentIndex(), std::optional(expected));
    QVERIFY(player.playing());
    if (expected == start) {
        // Nothing happened: the item plays on from where it was, not from its start.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > before + 100ms, kAudioWaitMs);
        QCOMPARE(player.currentIndex(), std::optional(expected));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(player.processingState() == ProcessingState::Ready, kAudioWaitMs);
        QVERIFY(player.position() < before);
    }
}

void TestQtAudioPlayer::seekBeforeTheSourceLoadedLands_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("start position of the playlist") << QStringLiteral("playlist");
    QTest::newRow("seek before play") << QStringLiteral("seek");
    QTest::newRow("seek to another item while playing") << QStringLiteral("item");
    QTest::newRow("seek while the item loads") << QStringLiteral("loading");
}

void TestQtAudioPlayer::seekBeforeTheSourceLoadedLands()
{
    QFETCH(QString, how);
    constexpr milliseconds kTarget = 1000ms; // of the 1.5 s tone
    platform::QtAudioPlayer player;
    Trace trace;
    trace.attach(player);
    const QList<QUrl> playlist{QUrl::fromLocalFile(tone(0)), QUrl::fromLocalFile(tone(4))};
    if (how == QLatin1String("playlist")) {
        player.setPlaylist(playlist, 1, kTarget);
        player.play();
    } else if (how == QLatin1String("seek")) {
        player.setPlaylist(playlist, 1, 0ms);
        player.seek(kTarget);
        QCOMPARE(player.position(), kTarget);
        player.play();
    } else if (how == QLatin1String("item")) {
        player.setPlaylist(playlist, 0, 0ms);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.processingState() == ProcessingState::Ready, kAudioWaitMs);
        trace.lowestPositionWhilePlaying = -1ms;
        player.seek(kTarget, 1);
    } else {
        player.setPlaylist(playlist, 1, 0ms);
        player.play();
        QCOMPARE(player.processingState(), ProcessingState::Loading);
        player.seek(kTarget);
    }
    QCOMPARE(player.currentIndex(), std::optional(1));
    QCOMPARE(player.position(), kTarget);
    // The item plays on from there to its end; its beginning was never played.
    QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Completed, kAudioWaitMs);
    QVERIFY2(trace.lowestPositionWhilePlaying >= kTarget - 50ms,
             qPrintable(QString::number(trace.lowestPositionWhilePlaying.count())));
    QVERIFY(trace.errors.isEmpty());
}

void TestQtAudioPlayer::opensNothingUntilPlayed()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(devbox.port());
    const QList<QUrl> playlist{QUrl(base + QStringLiteral("/music/one.wav")),
                               QUrl(base + QStringLiteral("/music/two.wav"))};
    // A player opened after the steps has reached the devbox: ours would have by then.
    QMediaPlayer marker;
    QAudioOutput output;
    marker.setAudioOutput(&output);
    const auto reachedAfter = [&](const QString &path) {
        marker.setSource(QUrl(base + path));
        return QTest::qWaitFor([&] { return !devbox.requestsFor(path).isEmpty(); }, kAudioWaitMs);
    };
    platform::QtAudioPlayer player;
    // Each step is checked on its own: a later step could close a source an earlier one opened
    // before its request went out.
    player.setPlaylist(playlist, 0, 500ms);
    QVERIFY(reachedAfter(QStringLiteral("/music/marker0.wav")));
    QVERIFY(devbox.requestsFor(QStringLiteral("/music/one.wav")).isEmpty());
    player.seek(200ms);
    QVERIFY(reachedAfter(QStringLiteral("/music/marker1.wav")));
    QVERIFY(devbox.requestsFor(QStringLiteral("/music/one.wav")).isEmpty());
    player.next();
    player.previous();
    player.seek(0ms, 1);
    QCOMPARE(player.currentIndex(), std::optional(1));
    QCOMPARE(player.processingState(), ProcessingState::Idle);
    QVERIFY(reachedAfter(QStringLiteral("/music/marker2.wav")));
    QVERIFY(devbox.requestsFor(QStringLiteral("/music/one.wav")).isEmpty());
    QVERIFY(devbox.requestsFor(QStringLiteral("/music/two.wav")).isEmpty());

    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!devbox.requestsFor(QStringLiteral("/music/two.wav")).isEmpty(), kAudioWaitMs);
    QVERIFY(devbox.requestsFor(QStringLiteral("/music/one.wav")).isEmpty());
}

void TestQtAudioPlayer::sourceErrorsReachFailed_data()
{
    QTest::addColumn<QString>("source"); // "good" is a tone; "{base}" the devbox
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("failedIndex");
    QTest::newRow("missing file") << QStringLiteral("missing") << QString() << 0;
    QTest::newRow("not audio") << QStringLiteral("text") << QString() << 0;
    QTest::newRow("404 from the appliance") << QStringLiteral("404") << QString() << 0;
    // The waiting player meets the error first: it is told when its item becomes current.
    QTest::newRow("missing file after a good one") << QStringLiteral("good") << QStringLiteral("missing") << 1;
    QTest::newRow("404 after a good one") << QStringLiteral("good") << QStringLiteral("404") << 1;
}

void TestQtAudioPlayer::sourceErrorsReachFailed()
{
    QFETCH(QString, source);
    QFETCH(QString, second);
    QFETCH(int, failedIndex);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    QVERIFY(devbox.setFault(QStringLiteral("/music/gone.wav"), QJsonObject{{"mode", "status"}, {"status", 404}}));
    const QString textPath = m_dir.filePath(QStringLiteral("notes.wav"));
    {
        QFile text(textPath);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("these are not samples\n").repeated(200));
    }
    const auto url = [&](const QString &kind) {
        if (kind == QLatin1String("good"))
            return QUrl::fromLocalFile(tone(0));
        if (kind == QLatin1String("missing"))
            return QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("absent.wav")));
        if (kind == QLatin1String("text"))
            return QUrl::fromLocalFile(textPath);
        return QUrl(QStringLiteral("http://127.0.0.1:%1/music/gone.wav").arg(devbox.port()));
    };
    QList<QUrl> playlist{url(source)};
    if (!second.isEmpty())
        playlist.append(url(second));

    platform::QtAudioPlayer player;
    QSignalSpy failed(&player, &platform::AudioPlayer::failed);
    player.setPlaylist(playlist, 0, 0ms);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kAudioWaitMs);
    QVERIFY(!failed.first().first().toString().isEmpty());
    QCOMPARE(player.currentIndex(), std::optional(failedIndex));
    QVERIFY(!player.playing());
    QCOMPARE(player.processingState(), ProcessingState::Idle);
    if (source == QLatin1String("404") || second == QLatin1String("404"))
        QVERIFY(!devbox.requestsFor(QStringLiteral("/music/gone.wav")).isEmpty());
}

QTEST_MAIN(TestQtAudioPlayer)
#include "test_qt_audio_player.moc"

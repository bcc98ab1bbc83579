// The track downloader against the real devbox: whole files with and without a length, refused
// answers, a cut download resumed with Range and If-Range, a changed file and a server without ranges
// starting over, a stall ended by the idle limit on the program's clock, and a stop.
#include "DevboxProcess.h"

#include "services/Http.h"
#include "services/ManualClock.h"
#include "services/music/TrackDownload.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {
// Runs TrackDownload against a devbox started fresh for each test, with a ManualClock installed as
// the program's clock so idle limits fall due only when a test advances it. A test may set a fault
// mode on the track first. start() then builds a download into track.wav in a temporary folder,
// spies on its progress signal and runs it as a coroutine that fills a shared slot. download()
// waits up to 20 s for that slot. The checks cover the final file, the part and meta files, the
// progress signals and the requests the devbox logged.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
const QString kTrack = QStringLiteral("/music/night-drive.wav");
// Works out to 44 + 529200 = 529244 bytes; wholeFile checks the served track against it, and a cut
// leaves half of it, 264622 bytes.
constexpr qint64 kTrackBytes = 44 + 6 * 44100 * 2;

// An unreadable or missing file gives an empty array, so it compares unequal to any expected
// content that is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The slot is shared so it outlives the caller's frame; it stays empty until run() returns, which
// is what the waits poll.
QCoro::Task<> runInto(TrackDownload *download, std::shared_ptr<std::optional<DownloadOutcome>> outcome)
{
    *outcome = co_await download->run();
}

// Turns a brace list into a QJsonObject so it can be streamed into a data row.
QJsonObject object(const QJsonObject &fields)
{
    return fields;
}
} // namespace

class TestTrackDownload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wholeFile_data();
    void wholeFile();
    void refused_data();
    void refused();
    void cutDownloadResumes();
    void startsOver_data();
    void startsOver();
    void stallEndsAtTheIdleLimit();
    void abortStops();

private:
    QUrl urlOf(const QString &path, bool withKey = true) const;
    QString finalPath() const { return m_dir.filePath(QStringLiteral("track.wav")); }
    // What the devbox serves at path now, fetched whole.
    QByteArray served(const QString &path);
    // Starts a download of path into finalPath(); its outcome lands in the returned slot.
    std::shared_ptr<std::optional<DownloadOutcome>> start(const QString &path, bool withKey = true);
    // Blocks until the outcome arrives; after 20 s it returns a failed outcome with its own error
    // text instead of hanging.
    DownloadOutcome download(const QString &path, bool withKey = true);

    DevboxProcess m_devbox;
    std::unique_ptr<ManualClock> m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<TrackDownload> m_download;
    std::unique_ptr<QSignalSpy> m_progress;
    // Holds the coroutine that uses m_download, so it must be destroyed before the download it
    // points at.
    std::optional<QCoro::Task<>> m_task;
};

void TestTrackDownload::init()
{
    QString error;
    // Each test gets its own devbox, so faults and the request log never carry over between tests.
    QVERIFY2(m_devbox.start({}, 0, false, &error), qPrintable(error));
    m_clock = std::make_unique<ManualClock>();
    // Installed before any TrackDownload exists, so every timer the download arms runs on the
    // manual clock.
    appclock::install(m_clock.get());
    QVERIFY(m_dir.isValid());
}

void TestTrackDownload::cleanup()
{
    // Destroys in reverse of creation: the task and the spy both point at the download, and the
    // clock is uninstalled before it is freed.
    m_task.reset();
    m_progress.reset();
    m_download.reset();
    appclock::install(nullptr);
    m_clock.reset();
    m_devbox.stop();
    // m_dir lives as long as the test object, so files are removed one by one; refused() relies on
    // the folder starting empty.
    for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(name));
}

QUrl TestTrackDownload::urlOf(const QString &path, bool withKey) const
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_devbox.port()).arg(path));
    if (withKey)
        url.setQuery(QStringLiteral("mkey=") + QString::fromLatin1(kAccessKey));
    return url;
}

QByteArray TestTrackDownload::served(const QString &path)
{
    const http::Response response = QCoro::waitFor(http::get(QNetworkRequest(urlOf(path)), 10s, 64 * 1024 * 1024));
    // Anything but a completed 200 gives an empty array, so a failed fetch shows up at once in
    // wholeFile's size check.
    return response.completed && response.status == 200 ? response.body : QByteArray();
}

std::shared_ptr<std::optional<DownloadOutcome>> TestTrackDownload::start(const QString &path, bool withKey)
{
    // The old task and spy are dropped before the download they point at is replaced.
    m_task.reset();
    m_progress.reset();
    m_download = std::make_unique<TrackDownload>(urlOf(path, withKey), finalPath());
    // Attached before run() starts, so the first progress signal is caught.
    m_progress = std::make_unique<QSignalSpy>(m_download.get(), &TrackDownload::progress);
    auto outcome = std::make_shared<std::optional<DownloadOutcome>>();
    m_task.emplace(runInto(m_download.get(), outcome));
    return outcome;
}

DownloadOutcome TestTrackDownload::download(const QString &path, bool withKey)
{
    const auto outcome = start(path, withKey);
    if (!QTest::qWaitFor([&] { return outcome->has_value(); }, 20000))
        return DownloadOutcome{false, QStringLiteral("the test gave up waiting")};
    return **outcome;
}

void TestTrackDownload::wholeFile_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("earlierFile"); // a file at the final path already

    QTest::newRow("with a length") << QJsonObject() << true << false;
    QTest::newRow("without a length") << object({{"mode", "no-length"}}) << false << false;
    QTest::newRow("over an earlier file") << QJsonObject() << true << true;
}

void TestTrackDownload::wholeFile()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, announced);
    QFETCH(bool, earlierFile);
    // Fetched before any fault is set, so this is the untouched file.
    const QByteArray expected = served(kTrack);
    QCOMPARE(expected.size(), kTrackBytes);
    if (!fault.isEmpty())
        QVERIFY(m_devbox.setFault(kTrack, fault));
    if (earlierFile) {
        QFile file(finalPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older download, longer than nothing");
    }

    const DownloadOutcome outcome = download(kTrack);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(fileBytes(finalPath()), expected);
    QVERIFY(!QFile::exists(m_download->partPath()));
    QVERIFY(!QFile::exists(m_download->metaPath()));
    // Progress after every block: rising to the whole file, the total as announced (0: none).
    QVERIFY(m_progress->size() >= 2);
    // Starts at -1 so a first report of 0 passes; after the loop it holds the last count reported.
    qint64 before = -1;
    for (const QList<QVariant> &signal : *m_progress) {
        QVERIFY(signal.at(0).toLongLong() >= before);
        before = signal.at(0).toLongLong();
        QCOMPARE(signal.at(1).toLongLong(), announced ? kTrackBytes : 0);
    }
    QCOMPARE(before, kTrackBytes);
}

void TestTrackDownload::refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown track") << QStringLiteral("/music/none.wav") << QJsonObject() << true
                                   << QStringLiteral("HttpException: HTTP 404");
    QTest::newRow("server error") << kTrack << object({{"mode", "status"}, {"status", 503}}) << true
                                  << QStringLiteral("HttpException: HTTP 503");
    QTest::newRow("without mkey") << kTrack << QJsonObject() << false << QStringLiteral("HttpException: HTTP 401");
}

void TestTrackDownload::refused()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, withKey);
    QFETCH(QString, error);
    if (!fault.isEmpty())
        QVERIFY(m_devbox.setFault(path, fault));
    const DownloadOutcome outcome = download(path, withKey);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, error);
    // A refused download leaves no final, part or meta file behind.
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

void TestTrackDownload::cutDownloadResumes()
{
    const QByteArray expected = served(kTrack);
    QVERIFY(m_devbox.setFault(kTrack, {{"mode", "cut"}}));
    const DownloadOutcome cut = download(kTrack);
    QVERIFY(!cut.ok);
    QVERIFY(!cut.error.isEmpty());
    QVERIFY(!QFile::exists(finalPath()));
    const QByteArray part = fileBytes(m_download->partPath());
    // The cut mode stops after half the track, and the part keeps exactly those bytes.
    QCOMPARE(part, expected.left(kTrackBytes / 2));
    QVERIFY(QFile::exists(m_download->metaPath()));

    // The second download uses the same final path, so it finds the part and meta files the first
    // one left.
    QVERIFY(m_devbox.clearFault(kTrack));
    const DownloadOutcome resumed = download(kTrack);
    QVERIFY2(resumed.ok, qPrintable(resumed.error));
    QCOMPARE(fileBytes(finalPath()), expected);
    QVERIFY(!QFile::exists(m_download->partPath()));
    QVERIFY(!QFile::exists(m_download->metaPath()));
    // Only the rest crossed the wire, asked for against the file's validator.
    const QJsonObject last = m_devbox.requestsFor(kTrack).last();
    const QJsonObject headers = last.value(QStringLiteral("headers")).toObject();
    QCOMPARE(last.value(QStringLiteral("status")).toInt(), 206);
    // With a 264622-byte part this reads "bytes=264622-": only the missing tail was asked for.
    QCOMPARE(headers.value(QStringLiteral("Range")).toString(), QStringLiteral("bytes=%1-").arg(part.size()));
    QVERIFY(headers.value(QStringLiteral("If-Range")).toString().startsWith(QLatin1Char('"')));
    // The progress of the second run starts where the first ended.
    QCOMPARE(m_progress->first().at(0).toLongLong(), part.size());
    QCOMPARE(m_progress->first().at(1).toLongLong(), kTrackBytes);
}

void TestTrackDownload::startsOver_data()
{
    QTest::addColumn<QJsonObject>("fault"); // while the second run goes

    QTest::newRow("the file changed") << object({{"mode", "change"}});
    QTest::newRow("the server ignores ranges") << object({{"mode", "no-range"}});
}

void TestTrackDownload::startsOver()
{
    QFETCH(QJsonObject, fault);
    QVERIFY(m_devbox.setFault(kTrack, {{"mode", "cut"}}));
    // The cut run leaves a part, so the second run has something to resume from.
    QVERIFY(!download(kTrack).ok);
    QVERIFY(QFile::exists(m_download->partPath()));

    QVERIFY(m_devbox.setFault(kTrack, fault));
    const DownloadOutcome again = download(kTrack);
    QVERIFY2(again.ok, qPrintable(again.error));
    const QJsonObject last = m_devbox.requestsFor(kTrack).last();
    // Range was sent but the answer was 200, so the downloader had to throw the part away.
    QVERIFY(last.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("Range")));
    QCOMPARE(last.value(QStringLiteral("status")).toInt(), 200);
    // Fetched after the run, because the change mode may alter what the devbox serves.
    QCOMPARE(fileBytes(finalPath()), served(kTrack)); // what the server has now, not the old part + the rest
    QVERIFY(!QFile::exists(m_download->partPath()));
}

void TestTrackDownload::stallEndsAtTheIdleLimit()
{
    QVERIFY(m_devbox.setFault(kTrack, {{"mode", "stall"}}));
    const auto outcome = start(kTrack);
    // Waits until the devbox logs the stall, so the request is in flight before the clock moves.
    QTRY_VERIFY(m_devbox.output().contains("stalling GET " + kTrack.toUtf8()));
    // One millisecond before the limit nothing may have fired yet.
    m_clock->advance(TrackDownload::kIdleLimit - 1ms);
    // Still waiting: its limit falls due in the last millisecond.
    QCOMPARE(m_clock->nextDue().value_or(-1ms).count(), 1);
    QVERIFY(!outcome->has_value());
    m_clock->advance(1ms);
    // QTRY spins the event loop so the timer that fell due can deliver the failure.
    QTRY_VERIFY(outcome->has_value());
    QVERIFY(!(*outcome)->ok);
    QCOMPARE((*outcome)->error, QStringLiteral("no data for 30 s"));
    QVERIFY(!QFile::exists(finalPath()));
    QVERIFY(m_devbox.clearFault(kTrack));
}

void TestTrackDownload::abortStops()
{
    QVERIFY(m_devbox.setFault(kTrack, {{"mode", "stall"}}));
    const auto outcome = start(kTrack);
    QTRY_VERIFY(m_devbox.output().contains("stalling GET " + kTrack.toUtf8()));
    // Stopping while the server stalls, before any data or clock movement.
    m_download->abort();
    QTRY_VERIFY(outcome->has_value());
    QVERIFY(!(*outcome)->ok);
    QCOMPARE((*outcome)->error, QStringLiteral("the download was stopped"));
    QVERIFY(!QFile::exists(finalPath()));
    // Stopping must also disarm the idle timer, or it would stay on the clock.
    QCOMPARE(m_clock->activeTimerCount(), 0);
    QVERIFY(m_devbox.clearFault(kTrack));
}

// Runs without a GUI but with the event loop that the coroutines, network calls and QTRY waits
// need.
QTEST_GUILESS_MAIN(TestTrackDownload)
#include "test_track_download.moc"

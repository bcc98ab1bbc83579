// The temporary folders downloads are written to: removed once their file is kept elsewhere, and
// at start-up once they are a day old; nothing else in the temporary folder is touched.
#include "services/Clock.h"
#include "services/ManualClock.h"
#include "services/web/files/FileJobs.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/time.h>

using namespace filejobs;

namespace {

constexpr qint64 kHourMs = 60LL * 60 * 1000;

// A folder (or file) in dir holding one file, last changed ageMs before now.
bool make(const QDir &dir, const QString &name, qint64 ageMs, bool folder = true)
{
    const QString path = dir.filePath(name);
    if (folder) {
        if (!dir.mkpath(name))
            return false;
        QFile inside(QDir(path).filePath(QStringLiteral("kept.bin")));
        if (!inside.open(QIODevice::WriteOnly) || inside.write("x") != 1)
            return false;
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    const qint64 whenMs = QDateTime::currentMSecsSinceEpoch() - ageMs;
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = whenMs / 1000;
    times[0].tv_usec = times[1].tv_usec = 0;
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

class TestDownloadFolders : public QObject {
    Q_OBJECT
private slots:
    void oldFoldersGo_data();
    void oldFoldersGo();
    void startUpUsesTheProgramClock();
    void aDeliveredFilesFolderGoes();
};

void TestDownloadFolders::oldFoldersGo_data()
{
    QTest::addColumn<qint64>("laterMs"); // how far the clock is past the real time
    QTest::addColumn<QStringList>("left");
    const QStringList others{QStringLiteral("other_old"), QStringLiteral("orvane_dl_file"),
                             QStringLiteral("orvane_dl_link")};
    QTest::newRow("now: only the folder past a day")
        << qint64(0) << QStringList{QStringLiteral("orvane_dl_fresh"), QStringLiteral("orvane_dl_hours")} + others;
    QTest::newRow("two hours on: the 23-hour folder too")
        << 2 * kHourMs << QStringList{QStringLiteral("orvane_dl_fresh")} + others;
    QTest::newRow("a day on: every download folder") << 25 * kHourMs << others;
}

void TestDownloadFolders::oldFoldersGo()
{
    QFETCH(qint64, laterMs);
    QFETCH(QStringList, left);
    QTemporaryDir temp;
    QTemporaryDir outside;
    const QDir dir(temp.path());
    QVERIFY(make(dir, QStringLiteral("orvane_dl_fresh"), 0));
    QVERIFY(make(dir, QStringLiteral("orvane_dl_hours"), 23 * kHourMs));
    QVERIFY(make(dir, QStringLiteral("orvane_dl_old"), 25 * kHourMs));
    QVERIFY(make(dir, QStringLiteral("other_old"), 48 * kHourMs));
    QVERIFY(make(dir, QStringLiteral("orvane_dl_file"), 48 * kHourMs, false));
    // A link named like a download folder is not followed into what it points at.
    QVERIFY(make(QDir(outside.path()), QStringLiteral("target"), 48 * kHourMs));
    QVERIFY(QFile::link(QDir(outside.path()).filePath(QStringLiteral("target")), dir.filePath("orvane_dl_link")));

    const int removed = removeOldDownloadFolders(temp.path(), QDateTime::currentMSecsSinceEpoch() + laterMs);
    QStringList found = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    found.sort();
    left.sort();
    QCOMPARE(found, left);
    // Three of the five entries named like a download folder are old download folders at most.
    QCOMPARE(removed, 3 - int(left.filter(QStringLiteral("orvane_dl_")).size()) + 2);
    QVERIFY(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("target/kept.bin"))));
}

void TestDownloadFolders::startUpUsesTheProgramClock()
{
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    QVERIFY(make(QDir(temp.path()), QStringLiteral("orvane_dl_fresh"), 0));
    QVERIFY(make(QDir(temp.path()), QStringLiteral("orvane_dl_marker"), 25 * kHourMs));
    ManualClock clock(QDateTime::currentMSecsSinceEpoch() + 2 * 24 * kHourMs);
    appclock::install(&clock);
    removeOldDownloadFoldersLater();
    // The day-old folder goes on any clock; the fresh one only because the program's clock says so.
    QTRY_VERIFY(!QFile::exists(QDir(temp.path()).filePath(QStringLiteral("orvane_dl_marker"))));
    QTRY_VERIFY(!QFile::exists(QDir(temp.path()).filePath(QStringLiteral("orvane_dl_fresh"))));
    appclock::install(nullptr);
    qputenv("TMPDIR", oldTemp);
}

void TestDownloadFolders::aDeliveredFilesFolderGoes()
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QVERIFY(make(dir, QStringLiteral("orvane_dl_done"), 0));
    QVERIFY(make(dir, QStringLiteral("elsewhere"), 0));
    QCoro::waitFor(removeDownloadFolder(dir.filePath(QStringLiteral("elsewhere"))));
    QCoro::waitFor(removeDownloadFolder(dir.filePath(QStringLiteral("orvane_dl_done"))));
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("elsewhere")});
}

QTEST_GUILESS_MAIN(TestDownloadFolders)
#include "test_download_folders.moc"

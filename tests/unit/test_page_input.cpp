// Desktop input for the hosted page, without a page: the media types and reading of dropped files
// with their bounds, the scripts that hand them over (run in node), and the wheel's scroll distance.
#include "services/web/files/FileNames.h"
#include "services/web/pageinput/DropMime.h"
#include "services/web/pageinput/DropScripts.h"
#include "services/web/pageinput/DroppedFiles.h"
#include "services/web/pageinput/WheelScroll.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <sys/stat.h>

using namespace pageinput;

namespace {

const QUrl kAppliance(QStringLiteral("http://edge.lan:1337"));
const QString kOrigin = QStringLiteral("http://edge.lan:1337");

// A name a file on disk may carry, made safe or not: each must reach the page as it was.
const QString kHostileName = QString::fromUtf8("it's `${x}` \\u0022 \\\\ ');alert(1);(' \xE2\x80\xA8 \xE2\x80\xA9 "
                                               "\xF0\x9F\x98\x80 caf\xC3\xA9 \" </script> \n\t.md");

QByteArray pattern(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + (i >> 9));
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QJsonObject runInNode(const QString &script, const QString &origin, bool callbacks = true)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("node")), {QStringLiteral(ORVANE_PAGE_INPUT_HARNESS)});
    if (!process.waitForStarted())
        return {};
    process.write(QJsonDocument(QJsonObject{{"script", script}, {"origin", origin}, {"callbacks", callbacks}})
                      .toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("harness: %s", process.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace

class TestPageInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dropMimeTable_data();
    void dropMimeTable();
    void readingOneFile_data();
    void readingOneFile();
    void readingIsBoundedWhateverTheListedSize();
    void aDropTakesFilesInOrderWithinItsBounds_data();
    void aDropTakesFilesInOrderWithinItsBounds();
    void aDropStopsWhenItsOwnerGoes();
    void dropScriptHandsEveryNameOverAsItWas();
    void scriptsDoNothingOnAnotherOrigin_data();
    void scriptsDoNothingOnAnotherOrigin();
    void dragScriptsCallThePage();
    void wheelDistance_data();
    void wheelDistance();
    void scrollScriptNumbers();

private:
    QTemporaryDir m_dir;
};

void TestPageInput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(), "node runs the page's side");
}

void TestPageInput::dropMimeTable_data()
{
    // The rules around the table of endings, not the table again.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("a known ending") << "a.png"
                                    << "image/png";
    QTest::newRow("capitals") << "photo.JPEG"
                              << "image/jpeg";
    QTest::newRow("mixed case") << "a.GiF"
                                << "image/gif";
    QTest::newRow("unknown ending: none") << "archive.zip"
                                          << "";
    QTest::newRow("only the last ending counts") << "photo.png.zip"
                                                 << "";
    QTest::newRow("an ending without a dot is none") << "png"
                                                     << "";
    QTest::newRow("a name that is only the ending") << ".md"
                                                    << "text/markdown";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPageInput::dropMimeTable()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(dropMime(name), type);
}

void TestPageInput::readingOneFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<ReadStatus>("status");

    const qint64 limit = DropLimits{}.fileBytes;
    QTest::newRow("a small file") << "file" << qint64(1000) << limit << ReadStatus::Read;
    QTest::newRow("an empty file") << "file" << qint64(0) << limit << ReadStatus::Read;
    QTest::newRow("exactly 25 MiB") << "file" << limit << 2 * limit << ReadStatus::Read;
    QTest::newRow("one byte more") << "file" << limit + 1 << 2 * limit << ReadStatus::TooLarge;
    QTest::newRow("exactly what the drop has left") << "file" << qint64(5000) << qint64(5000) << ReadStatus::Read;
    QTest::newRow("more than the drop has left") << "file" << qint64(5001) << qint64(5000) << ReadStatus::OverBudget;
    QTest::newRow("too large beats no room") << "file" << limit + 1 << qint64(10) << ReadStatus::TooLarge;
    QTest::newRow("a folder") << "folder" << qint64(0) << limit << ReadStatus::Unreadable;
    QTest::newRow("nothing there") << "missing" << qint64(0) << limit << ReadStatus::Unreadable;
    // A read from a pipe would wait for a writer for ever.
    QTest::newRow("a pipe") << "fifo" << qint64(0) << limit << ReadStatus::Unreadable;
}

void TestPageInput::readingOneFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(qint64, budget);
    QFETCH(ReadStatus, status);

    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QByteArray bytes;
    if (kind == u"file") {
        bytes = pattern(size, 3);
        QCOMPARE(writeFile(m_dir, QString::fromLatin1(QTest::currentDataTag()), bytes), path);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const FileRead read = readDroppedFile(path, DropLimits{}.fileBytes, budget);
    QCOMPARE(read.status, status);
    if (status == ReadStatus::Read) {
        QCOMPARE(read.size, size);
        QCOMPARE(QByteArray::fromBase64(read.base64), bytes);
    } else {
        QVERIFY(read.base64.isEmpty());
    }
}

void TestPageInput::readingIsBoundedWhateverTheListedSize()
{
    // The kernel lists this file with size 0 and gives kilobytes: the read itself keeps the limit,
    // as it does for a file that grows while it is read.
    const QString path = QStringLiteral("/proc/self/maps");
    QVERIFY(QFileInfo(path).size() == 0);
    QCOMPARE(readDroppedFile(path, 100, 1000).status, ReadStatus::TooLarge);
    QCOMPARE(readDroppedFile(path, 1000000, 100).status, ReadStatus::OverBudget);
    const FileRead whole = readDroppedFile(path, 1000000, 1000000);
    QCOMPARE(whole.status, ReadStatus::Read);
    QVERIFY(whole.size > 100);
}

void TestPageInput::aDropTakesFilesInOrderWithinItsBounds_data()
{
    QTest::addColumn<QStringList>("files"); // "name:size", "name/" for a folder
    QTest::addColumn<qint64>("dropBytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("handedOver");
    QTest::addColumn<QStringList>("types"); // of the files handed over

    QTest::newRow("in order, the large one and the folder left out")
        << QStringList{"b.png:10", "huge.bin:1001", "dir/", "a.md:1000"} << qint64(100000) << 100
        << QStringList{"b.png", "a.md"} << QStringList{"image/png", "text/markdown"};
    QTest::newRow("only a folder and a large file: nothing")
        << QStringList{"dir/", "huge.bin:1001"} << qint64(100000) << 100 << QStringList{} << QStringList{};
    QTest::newRow("the first file without room ends the drop")
        << QStringList{"one.txt:600", "two.txt:600", "three.txt:10"} << qint64(1000) << 100 << QStringList{"one.txt"}
        << QStringList{"text/plain"};
    QTest::newRow("a drop that fills its room exactly")
        << QStringList{"one.txt:600", "two.txt:400", "three.txt:1"} << qint64(1000) << 100
        << QStringList{"one.txt", "two.txt"} << QStringList{"text/plain", "text/plain"};
    QTest::newRow("at most so many files") << QStringList{"dir/", "1.txt:1", "2.txt:1", "3.txt:1"} << qint64(1000) << 2
                                           << QStringList{"1.txt", "2.txt"} << QStringList{"text/plain", "text/plain"};
    QTest::newRow("names are made safe, types follow them")
        << QStringList{"con.md:5", "Notes.MD:3", "data.bin:2"} << qint64(1000) << 100
        << QStringList{"_con.md", "Notes.MD", "data.bin"} << QStringList{"text/markdown", "text/markdown", ""};
}

void TestPageInput::aDropTakesFilesInOrderWithinItsBounds()
{
    QFETCH(QStringList, files);
    QFETCH(qint64, dropBytes);
    QFETCH(int, count);
    QFETCH(QStringList, handedOver);
    QFETCH(QStringList, types);

    QTemporaryDir dir;
    QStringList paths;
    QHash<QString, QByteArray> contents;
    char seed = 1;
    for (const QString &file : std::as_const(files)) {
        if (file.endsWith(u'/')) {
            QVERIFY(QDir(dir.path()).mkdir(file.chopped(1)));
            paths.append(dir.filePath(file.chopped(1)));
            continue;
        }
        const QString name = file.section(u':', 0, 0);
        const QByteArray bytes = pattern(file.section(u':', 1).toLongLong(), seed++);
        paths.append(writeFile(dir, name, bytes));
        contents.insert(filenames::safeFileName(name), bytes);
    }
    QObject owner;
    const QList<DroppedFile> read =
        QCoro::waitFor(readDroppedFiles(paths, DropLimits{1000, dropBytes, count}, QPointer<QObject>(&owner)));
    QStringList names;
    QStringList seenTypes;
    for (const DroppedFile &file : read) {
        names.append(file.name);
        seenTypes.append(file.type);
        QCOMPARE(QByteArray::fromBase64(file.base64), contents.value(file.name));
        QCOMPARE(file.size, contents.value(file.name).size());
    }
    QCOMPARE(names, handedOver);
    QCOMPARE(seenTypes, types);
}

void TestPageInput::aDropStopsWhenItsOwnerGoes()
{
    QTemporaryDir dir;
    const QStringList paths{writeFile(dir, QStringLiteral("a.txt"), "a"), writeFile(dir, QStringLiteral("b.txt"), "b")};
    // Gone before the first read ends: a read of a small file may already be over when it is awaited,
    // so only an owner gone from the start makes the outcome certain.
    auto *owner = new QObject;
    const QPointer<QObject> gone(owner);
    delete owner;
    QVERIFY(QCoro::waitFor(readDroppedFiles(paths, DropLimits{}, gone)).isEmpty());
}

void TestPageInput::dropScriptHandsEveryNameOverAsItWas()
{
    const QList<DroppedFile> files{
        {kHostileName, QStringLiteral("text/markdown"), 3, QByteArray("abc").toBase64()},
        {QStringLiteral("photo.JPEG"), QStringLiteral("image/jpeg"), 0, QByteArray()},
    };
    const QJsonObject out = runInNode(dropScript(QPoint(12, 34), files, kAppliance), kOrigin);
    QCOMPARE(out.value("syntaxError"), QJsonValue());
    QCOMPARE(out.value("thrown"), QJsonValue());
    QCOMPARE(out.value("result"), QJsonValue(true));
    const QJsonArray calls = out.value("calls").toArray();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).toObject().value("fn").toString(), QStringLiteral("ovNativeDrop"));
    const QJsonArray args = calls.at(0).toObject().value("args").toArray();
    QCOMPARE(args.size(), 3);
    QCOMPARE(args.at(0), QJsonValue(12));
    QCOMPARE(args.at(1), QJsonValue(34));
    const QJsonArray list = args.at(2).toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject(),
             (QJsonObject{{"name", kHostileName}, {"type", "text/markdown"}, {"b64", QStringLiteral("YWJj")}}));
    QCOMPARE(list.at(1).toObject(), (QJsonObject{{"name", "photo.JPEG"}, {"type", "image/jpeg"}, {"b64", ""}}));
    // Exactly these keys, nothing more of the file.
    QCOMPARE(list.at(0).toObject().keys(), (QStringList{"b64", "name", "type"}));
}

void TestPageInput::scriptsDoNothingOnAnotherOrigin_data()
{
    QTest::addColumn<QString>("script");
    const QList<DroppedFile> files{{QStringLiteral("a.txt"), QStringLiteral("text/plain"), 1, "YQ=="}};
    QTest::newRow("drag over") << dragOverScript(QPoint(1, 2), kAppliance);
    QTest::newRow("drag end") << dragEndScript(kAppliance);
    QTest::newRow("drop") << dropScript(QPoint(1, 2), files, kAppliance);
    QTest::newRow("scroll") << scrollScript(QPointF(1, 2), QPointF(0, 60), kAppliance);
}

void TestPageInput::scriptsDoNothingOnAnotherOrigin()
{
    QFETCH(QString, script);
    for (const QString &origin : {QStringLiteral("http://edge.lan:80"), QStringLiteral("http://evil.example"),
                                  QStringLiteral("https://edge.lan:1337"), QStringLiteral("null")}) {
        const QJsonObject out = runInNode(script, origin);
        QCOMPARE(out.value("syntaxError"), QJsonValue());
        QCOMPARE(out.value("thrown"), QJsonValue());
        QVERIFY2(out.value("calls").toArray().isEmpty(), qPrintable(origin));
        QVERIFY(out.value("result") != QJsonValue(true));
    }
}

void TestPageInput::dragScriptsCallThePage()
{
    QJsonObject out = runInNode(dragOverScript(QPoint(-3, 700), kAppliance), kOrigin);
    QCOMPARE(out.value("calls").toArray(),
             (QJsonArray{QJsonObject{{"fn", "ovNativeDragOver"}, {"args", QJsonArray{-3, 700}}}}));
    out = runInNode(dragEndScript(kAppliance), kOrigin);
    QCOMPARE(out.value("calls").toArray(),
             (QJsonArray{QJsonObject{{"fn", "ovNativeDragEnd"}, {"args", QJsonArray{}}}}));
    // A page without the callbacks: nothing is called and nothing throws.
    for (const QString &script : {dragOverScript(QPoint(1, 1), kAppliance), dragEndScript(kAppliance),
                                  dropScript(QPoint(1, 1), {}, kAppliance)}) {
        out = runInNode(script, kOrigin, false);
        QCOMPARE(out.value("syntaxError"), QJsonValue());
        QCOMPARE(out.value("thrown"), QJsonValue());
        QVERIFY(out.value("calls").toArray().isEmpty());
    }
}

void TestPageInput::wheelDistance_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPointF>("delta");

    QTest::newRow("a notch down: three lines of 20 px") << QPoint() << QPoint(0, -120) << 3 << false << QPointF(0, 60);
    QTest::newRow("a notch up") << QPoint() << QPoint(0, 120) << 3 << false << QPointF(0, -60);
    QTest::newRow("two notches at once") << QPoint() << QPoint(0, -240) << 3 << false << QPointF(0, 120);
    QTest::newRow("a fine wheel's eighth of a notch") << QPoint() << QPoint(0, -15) << 3 << false << QPointF(0, 7.5);
    QTest::newRow("the desktop's line count") << QPoint() << QPoint(0, -120) << 1 << false << QPointF(0, 20);
    QTest::newRow("tilted to the left") << QPoint() << QPoint(120, 0) << 3 << false << QPointF(-60, 0);
    QTest::newRow("a touchpad's own pixels win") << QPoint(4, -37) << QPoint(30, -240) << 3 << false << QPointF(-4, 37);
    QTest::newRow("shift turns a notch sideways") << QPoint() << QPoint(0, -120) << 3 << true << QPointF(60, 0);
    QTest::newRow("shift keeps a sideways part") << QPoint(-5, -7) << QPoint() << 3 << true << QPointF(5, 7);
    QTest::newRow("nothing") << QPoint() << QPoint() << 3 << false << QPointF(0, 0);
}

void TestPageInput::wheelDistance()
{
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, angle);
    QFETCH(int, lines);
    QFETCH(bool, shift);
    QFETCH(QPointF, delta);
    QCOMPARE(wheelScrollDelta(pixel, angle, lines, shift), delta);
}

void TestPageInput::scrollScriptNumbers()
{
    const QString script = scrollScript(QPointF(10.5, 20), QPointF(qQNaN(), -7.25), kAppliance);
    QVERIFY(script.contains(QStringLiteral("(10.5, 20, 0, -7.25, \"http://edge.lan:1337\")")));
    QVERIFY(!script.contains(QStringLiteral("__OV_")));
    QCOMPARE(runInNode(script, kOrigin).value("syntaxError"), QJsonValue());
}

QTEST_GUILESS_MAIN(TestPageInput)
#include "test_page_input.moc"

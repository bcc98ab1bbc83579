// Files dragged from the desktop and wheel turns over the hosted page, in the real web shell on the
// devbox's drop and scrolling pages, under Xvfb. Drags and wheel turns are the events Qt gives the
// widget that renders the page.
#include "WebShellHarness.h"
#include "screens/web/WebDropTarget.h"
#include "screens/web/WheelForwarder.h"
#include "screens/web/WindowsWebScreen.h"
#include "ui/QuickBackendSetup.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <memory>

#include <signal.h>

using namespace webtest;

namespace {

// Every synthetic drag offers copy, move and link together, so the widget sees the same choice of
// actions on each event.
constexpr Qt::DropActions kDesktopActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Fills size bytes from the seed and the index, truncated to char. For example, seed 1 gives 31 at
// i=0; at i=2048 it gives (31 + 14336 + 1) & 255 = 32. A different seed per file keeps files of
// equal size from having equal hashes.
QByteArray pattern(qint64 size, int seed)
{
    // Left uninitialized because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed * 31 + i * 7 + (i >> 11));
    return bytes;
}

// "name:size" is a file of that many bytes, "name/" a folder; the path of each, in order.
QStringList makeFiles(const QTemporaryDir &dir, const QStringList &specs, QHash<QString, QByteArray> *contents)
{
    // Paths keep the order of specs, folders included, because the drop tests rely on that order.
    QStringList paths;
    // Pre-incremented before each file, so the first file gets seed 1. Folders never use up a
    // seed.
    int seed = 0;
    for (const QString &spec : specs) {
        // A trailing slash marks a folder. It is created under dir and listed, but it never enters
        // contents.
        if (spec.endsWith(u'/')) {
            QDir(dir.path()).mkdir(spec.chopped(1));
            paths.append(dir.filePath(spec.chopped(1)));
            continue;
        }
        // Splits at the last colon, so "notes.md:2000" gives the name "notes.md" and a size of
        // 2000 bytes.
        const qsizetype colon = spec.lastIndexOf(u':');
        const QString name = spec.left(colon);
        // Each file gets its own seed, so each file's contents are its own.
        const QByteArray bytes = pattern(spec.mid(colon + 1).toLongLong(), ++seed);
        QFile file(dir.filePath(name));
        // On any failed open or short write the whole list comes back empty. The caller's size
        // comparison then fails the test instead of dropping a partial set.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        // The full path on disk, which is what the drag's file URLs need.
        paths.append(file.fileName());
        // Keyed by the bare name, because the page reports files by name and the test looks them
        // up the same way.
        contents->insert(name, bytes);
    }
    return paths;
}

// Builds the data of a desktop file drag: one file URL per path, in the same order. The unique_ptr
// keeps it alive across the enter, move and drop events that all point at it.
std::unique_ptr<QMimeData> localFiles(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

} // namespace

// Drives drags, drops, wheel turns and a render-process restart against one shell that is opened
// once per run. Each test opens the devbox page it needs and resets that page's log before acting.
class TestWebInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dropHandsFilesOver_data();
    void dropHandsFilesOver();
    void dragOverAndAway();
    void otherDragsStayWithTheEngine_data();
    void otherDragsStayWithTheEngine();
    void wheelScrollsWhatIsUnderThePointer_data();
    void wheelScrollsWhatIsUnderThePointer();
    void anotherSiteGetsNoFiles();
    void aNewRenderProcessIsWatchedToo();

private:
    // Navigates only when the view is not already on a fully loaded path, so later data rows reuse
    // the page. The page's log therefore carries over, which is why tests reset it.
    void openPage(const QString &path);
    // The page's window.dropLog, read back through JSON. If it is missing or unparseable the
    // result is an empty object, and every lookup then reads as 0 or empty.
    QJsonObject dropLog();
    // Sends a drag event to the page's render widget as Qt does for a drag from the desktop;
    // whether it was accepted.
    bool drag(QEvent::Type type, QPointF at, const QMimeData *data);
    // The view's focus proxy is the widget the engine renders into. It is where the test sends
    // drag and wheel events, and it is looked up on each call because the engine can replace it.
    QWidget *renderWidget() const { return m_screen->view()->focusProxy(); }
    // A text drag, which the engine has: once the page's own drag events for it arrived, any the
    // engine would have sent for the drags before it have arrived too.
    void engineDragArrives();
    // Empties every field of the page's log that the tests compare.
    void resetDropLog();

    // Kept for the whole run, so the run uses one home.
    std::unique_ptr<FreshHome> m_home;
    DevboxProcess m_devbox;
    // Port of the devbox's second origin, chosen free before the devbox starts.
    int m_otherPort = 0;
    std::unique_ptr<WindowsWebScreen> m_screen;
    // Counts navigationCompleted for the whole run. Waits pass an expected total, so later waits
    // use the current count plus one.
    std::unique_ptr<QSignalSpy> m_completed;
    // Found among the view's children at start-up; the view owns them, the test does not.
    WebDropTarget *m_drop = nullptr;
    WheelForwarder *m_wheel = nullptr;
};

// Runs once before any test: starts the devbox, opens the shell, signs in, then finds the drop
// target and the wheel forwarder.
void TestWebInput::initTestCase()
{
    m_home = std::make_unique<FreshHome>();

    // Handed to the devbox so it also serves a different origin, which anotherSiteGetsNoFiles
    // loads.
    m_otherPort = DevboxProcess::unusedPort();
    QString error;
    QVERIFY2(m_devbox.start({QStringLiteral("--other-origin-port"), QString::number(m_otherPort)}, 0, false, &error),
             qPrintable(error));
    // The port decides which devbox the shell opens.
    m_screen = openShell(m_devbox.port());
    m_completed = std::make_unique<QSignalSpy>(m_screen.get(), &WindowsWebScreen::navigationCompleted);
    QVERIFY(waitForPage(m_screen.get(), *m_completed));
    signIn(m_screen.get());
    // Signing in causes a second completed navigation, so this waits for a total of two.
    QVERIFY(waitForPage(m_screen.get(), *m_completed, 2));
    m_drop = m_screen->view()->findChild<WebDropTarget *>();
    m_wheel = m_screen->view()->findChild<WheelForwarder *>();
    // Both are looked up once here and used through the raw pointers by every test.
    QVERIFY(m_drop && m_wheel);
    QVERIFY(renderWidget());
}

// The spy is released before the screen whose signal it watches.
void TestWebInput::cleanupTestCase()
{
    m_completed.reset();
    m_screen.reset();
}

void TestWebInput::openPage(const QString &path)
{
    if (pathOf(m_screen->page()) == path
        && js(m_screen.get(), QStringLiteral("document.readyState")).toString() == u"complete")
        return;
    // From wherever the view is, another site included.
    QVERIFY(navigate(m_screen.get(), *m_completed,
                     QStringLiteral("location.href='http://%1:%2%3'").arg(kHost).arg(m_devbox.port()).arg(path)));
    QCOMPARE(pathOf(m_screen->page()), path);
}

// Every check of the page's drag records goes through here, so a fresh read happens on each call.
QJsonObject TestWebInput::dropLog()
{
    return QJsonDocument::fromJson(
               js(m_screen.get(), QStringLiteral("JSON.stringify(window.dropLog)")).toString().toUtf8())
        .object();
}

// Resets the drag-over list, the end count, the drops, the described count and the page's own DOM
// drag counters.
void TestWebInput::resetDropLog()
{
    js(m_screen.get(),
       QStringLiteral("dropLog.overs=[];dropLog.ends=0;dropLog.drops=[];dropLog.described=0;"
                      "dropLog.dom={enter:0,over:0,drop:0,files:0};"));
}

// Uses a text drag, which the app leaves to the engine. The enter count is read first, so the wait
// is for a new enter rather than an old one.
void TestWebInput::engineDragArrives()
{
    const int before = dropLog().value("dom").toObject().value("enter").toInt();
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    drag(QEvent::DragEnter, QPointF(300, 200), &text);
    drag(QEvent::DragMove, QPointF(301, 200), &text);
    // Polls for up to 10 s, until the page's own dragenter for this text drag has been counted.
    QTRY_VERIFY_WITH_TIMEOUT(dropLog().value("dom").toObject().value("enter").toInt() > before, 10000);
    // Ends the engine's drag, so the next drag starts fresh.
    drag(QEvent::DragLeave, {}, &text);
}

// Delivers each event synchronously and returns whether the receiver accepted it.
bool TestWebInput::drag(QEvent::Type type, QPointF at, const QMimeData *data)
{
    QWidget *target = renderWidget();
    switch (type) {
    case QEvent::DragEnter: {
        // Enter and move events take a whole-pixel point, so any fraction in at is rounded here.
        QDragEnterEvent event(at.toPoint(), kDesktopActions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    case QEvent::DragMove: {
        QDragMoveEvent event(at.toPoint(), kDesktopActions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    case QEvent::Drop: {
        // A drop keeps the fractional point. The drop test sends 320.6, 210.4 and expects the page
        // to report 321, 210.
        QDropEvent event(at, kDesktopActions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    // Any other type becomes a leave, which carries neither a position nor data, so at and data
    // are unused.
    default: {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    }
}

// Each row gives the files on disk, an optional file-count limit, and the names and types expected
// in the page, in that order.
void TestWebInput::dropHandsFilesOver_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("maxFiles"); // 0: the app's own limits
    QTest::addColumn<QStringList>("handedOver");
    QTest::addColumn<QStringList>("types"); // of the files handed over

    // 31457280 bytes is 30 MiB, so big.bin is over the 25 MiB bound and skipped. The files on
    // either side still arrive, in order.
    QTest::newRow("three files, one over 25 MiB: the two others, in order")
        << QStringList{"notes.md:2000", "big.bin:31457280", "photo.JPEG:5000"} << 0
        << QStringList{"notes.md", "photo.JPEG"} << QStringList{"text/markdown", "image/jpeg"};
    // 26214400 bytes is exactly 25 MiB. The file listed first is one byte larger and is left out.
    QTest::newRow("exactly 25 MiB is taken, one byte more is not")
        << QStringList{"over.png:26214401", "exact.png:26214400"} << 0 << QStringList{"exact.png"}
        << QStringList{"image/png"};
    QTest::newRow("only a folder: no script") << QStringList{"album/"} << 0 << QStringList{} << QStringList{};
    QTest::newRow("only files over 25 MiB: no script")
        << QStringList{"a.bin:26214401", "b.bin:31457280"} << 0 << QStringList{} << QStringList{};
    QTest::newRow("a folder among files")
        << QStringList{"album/", "a.txt:1"} << 0 << QStringList{"a.txt"} << QStringList{"text/plain"};
    // The names mix quotes, script-template characters and non-ASCII text, and each must arrive
    // unchanged. The one exception is con.txt, which arrives as _con.txt. A zero-byte file is
    // still handed over.
    QTest::newRow("names from the disk, made safe")
        << QStringList{QString::fromUtf8("it's `${x}` caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8.MD:10"), "con.txt:3",
                       "empty.csv:0"}
        << 0
        << QStringList{QString::fromUtf8("it's `${x}` caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8.MD"), "_con.txt",
                       "empty.csv"}
        << QStringList{"text/markdown", "text/plain", "text/csv"};
    // Two 25 MiB files make 50 MiB; a third would make 75 MiB, past the 64 MiB per drop. The small
    // file after it is not taken either. The empty strings are the expected types for .bin.
    QTest::newRow("one drop holds 64 MiB: two files of 25 MiB, not the third nor what follows")
        << QStringList{"1.bin:26214400", "2.bin:26214400", "3.bin:26214400", "small.txt:10"} << 0
        << QStringList{"1.bin", "2.bin"} << QStringList{"", ""};
    // With a limit of two files, the third file is not handed over even though it is small.
    QTest::newRow("at most so many files") << QStringList{"1.txt:1", "2.txt:2", "3.txt:3"} << 2
                                           << QStringList{"1.txt", "2.txt"} << QStringList{"text/plain", "text/plain"};
}

void TestWebInput::dropHandsFilesOver()
{
    QFETCH(QStringList, files);
    QFETCH(int, maxFiles);
    QFETCH(QStringList, handedOver);
    QFETCH(QStringList, types);

    openPage(QStringLiteral("/drop"));
    resetDropLog();
    // A default-constructed limits object; only the file count changes when the row sets one.
    pageinput::DropLimits limits;
    if (maxFiles)
        limits.files = maxFiles;
    m_drop->setLimits(limits);

    QTemporaryDir dir;
    QHash<QString, QByteArray> contents;
    const QStringList paths = makeFiles(dir, files, &contents);
    // Equal counts prove makeFiles wrote every file; an empty list would fail here.
    QCOMPARE(paths.size(), files.size());
    const std::unique_ptr<QMimeData> data = localFiles(paths);
    // Created before the drop, so a dropFinished emitted during the drop event is still recorded.
    QSignalSpy finished(m_drop, &WebDropTarget::dropFinished);

    QVERIFY(drag(QEvent::DragEnter, QPointF(300, 200), data.get()));
    QVERIFY(drag(QEvent::DragMove, QPointF(310, 205), data.get()));
    QVERIFY(drag(QEvent::Drop, QPointF(320.6, 210.4), data.get()));
    // A drop with nothing to read may finish before the drop event returns: its files were looked at
    // on another thread, which can be done before the drop target waits for it.
    QVERIFY(!finished.isEmpty() || finished.wait(60000));
    // The signal's first argument is the number of files handed over. It is 0 for rows that expect
    // nothing.
    QCOMPARE(finished.first().first().toInt(), int(handedOver.size()));

    QJsonObject log;
    // When nothing is handed over no script runs, so the page records no drop at all.
    if (handedOver.isEmpty()) {
        log = dropLog();
        QCOMPARE(log.value("drops").toArray().size(), 0);
    } else {
        // Waits up to 60 s for the page to describe the drop once; large files take time to hash.
        QTRY_VERIFY_WITH_TIMEOUT((log = dropLog()).value("described").toInt() == 1, 60000);
        const QJsonArray drops = log.value("drops").toArray();
        QCOMPARE(drops.size(), 1);
        const QJsonObject drop = drops.first().toObject();
        // 320.6 rounds to 321 and 210.4 to 210.
        QCOMPARE(drop.value("x"), QJsonValue(321));
        QCOMPARE(drop.value("y"), QJsonValue(210));
        const QJsonArray got = drop.value("files").toArray();
        QStringList names;
        QStringList seenTypes;
        for (const QJsonValue &value : got) {
            const QJsonObject file = value.toObject();
            const QString name = file.value("name").toString();
            names.append(name);
            seenTypes.append(file.value("type").toString());
            // The page reports "_con.txt", but the bytes were stored under the name on disk,
            // "con.txt".
            const QString onDisk = name == u"_con.txt" ? QStringLiteral("con.txt") : name;
            // Size and SHA-256 are checked against the exact bytes written, so the page got each
            // file's whole contents.
            QCOMPARE(file.value("size").toInteger(), contents.value(onDisk).size());
            QCOMPARE(file.value("sha256").toString(),
                     QString::fromLatin1(
                         QCryptographicHash::hash(contents.value(onDisk), QCryptographicHash::Sha256).toHex()));
        }
        QCOMPARE(names, handedOver);
        QCOMPARE(seenTypes, types);
    }
    // One drag-over for the one move, whatever was dropped; no drag end after a drop; and the
    // engine saw nothing of the drag, so the page's own drag events never carried files.
    QCOMPARE(log.value("overs").toArray(), (QJsonArray{QJsonArray{310, 205}}));
    QCOMPARE(log.value("ends").toInt(), 0);
    // Only after the engine's own text drag has reached the page does a zero count of DOM file
    // events prove the engine never saw the file drag.
    engineDragArrives();
    log = dropLog();
    QCOMPARE(log.value("dom").toObject().value("files").toInt(), 0);
    QCOMPARE(log.value("dom").toObject().value("drop").toInt(), 0);
    QCOMPARE(log.value("ends").toInt(), 0);

    // Only the first row saves a screenshot, into the directory named by ORVANE_GRAB_DIR.
    if (QTest::currentDataTag() == QByteArrayView("three files, one over 25 MiB: the two others, in order")) {
        QTest::qWait(200); // the list's first paint
        m_screen->grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-drop.png")));
    }
    // Restores the default limits so the rows and tests that follow are unaffected.
    m_drop->setLimits({});
}

// A file drag is entered, moved four times and left without a drop. The page should see each move
// and one end, and no drop.
void TestWebInput::dragOverAndAway()
{
    openPage(QStringLiteral("/drop"));
    resetDropLog();
    QTemporaryDir dir;
    QHash<QString, QByteArray> contents;
    // A file and a folder are dragged together; the folder does not stop the drag from being
    // taken.
    const std::unique_ptr<QMimeData> data = localFiles(makeFiles(dir, {"a.txt:5", "b/"}, &contents));

    // Entering says nothing; each move reports its position, in whole pixels of the page.
    QVERIFY(drag(QEvent::DragEnter, QPointF(100, 100), data.get()));
    // Includes the corner 0, 0, and each point must come back exactly as sent.
    const QList<QPoint> moves{{101, 102}, {150, 160}, {400, 300}, {0, 0}};
    for (const QPoint &move : moves)
        QVERIFY(drag(QEvent::DragMove, move, data.get()));
    QVERIFY(drag(QEvent::DragLeave, {}, data.get()));
    // The leave is reported once, as one end.
    QTRY_COMPARE(dropLog().value("ends").toInt(), 1);
    QJsonObject log = dropLog();
    QJsonArray expected;
    for (const QPoint &move : moves)
        expected.append(QJsonArray{move.x(), move.y()});
    QCOMPARE(log.value("overs").toArray(), expected);
    // The page itself checks that every reported coordinate is an integer.
    QCOMPARE(js(m_screen.get(),
                QStringLiteral("dropLog.overs.every(function(p){return "
                               "Number.isInteger(p[0])&&Number.isInteger(p[1]);})"))
                 .toBool(),
             true);
    // A leave with no drag of ours under way is not ours to report.
    drag(QEvent::DragLeave, {}, nullptr);
    log = dropLog();
    QCOMPARE(log.value("ends").toInt(), 1);
    QCOMPARE(log.value("drops").toArray().size(), 0);
    // Proves the engine never received the file drag.
    engineDragArrives();
    QCOMPARE(dropLog().value("dom").toObject().value("files").toInt(), 0);
}

// Text and a remote URL: neither is a local file, so the app does not take either drag.
void TestWebInput::otherDragsStayWithTheEngine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("a link") << "link";
}

// The drag reaches the engine, shown by the page's own dragenter, while the app records no move,
// no end and no finished drop.
void TestWebInput::otherDragsStayWithTheEngine()
{
    QFETCH(QString, kind);
    openPage(QStringLiteral("/drop"));
    resetDropLog();
    QMimeData data;
    if (kind == u"text")
        data.setText(QStringLiteral("hello"));
    else
        data.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});

    QSignalSpy finished(m_drop, &WebDropTarget::dropFinished);
    drag(QEvent::DragEnter, QPointF(300, 200), &data);
    drag(QEvent::DragMove, QPointF(305, 210), &data);
    // The engine has it: the page's own drag events fire, and the app says nothing.
    QTRY_VERIFY_WITH_TIMEOUT(dropLog().value("dom").toObject().value("enter").toInt() >= 1, 10000);
    drag(QEvent::DragLeave, {}, &data);
    const QJsonObject log = dropLog();
    QCOMPARE(log.value("overs").toArray(), QJsonArray());
    QCOMPARE(log.value("ends").toInt(), 0);
    QCOMPARE(finished.size(), 0);
}

// Each row names a target element, optional setup script, pixel and angle deltas, modifiers, and
// which scroller should move and by how much.
void TestWebInput::wheelScrollsWhatIsUnderThePointer_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // For example, "list:0,60" means the element with id list ends up 60 px lower than before. One
    // notch of -120 scrolls 60 px.
    QTest::addColumn<QString>("moved"); // "id:dx,dy", "page:dx,dy", or "" when nothing may move

    const QString none;
    const QString listAtItsEnd = QStringLiteral("var l=document.getElementById('list');l.scrollTop=l.scrollHeight;");
    QTest::newRow("over a list: the list, not the panel or the page")
        << "#list" << none << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << "list:0,60";
    // The list is already at its end, so the notch is used up there. Neither the panel nor the
    // page moves.
    QTest::newRow("a list at its end takes the notch, nothing moves")
        << "#list" << listAtItsEnd << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << "";
    QTest::newRow("hidden overflow: on to the panel around it")
        << "#clip" << none << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << "panel:0,60";
    QTest::newRow("plain content: the document")
        << "h1" << none << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << "page:0,60";
    QTest::newRow("two notches at once") << "h1" << none << QPoint() << QPoint(0, -240) << Qt::KeyboardModifiers()
                                         << "page:0,120";
    // A non-zero pixel delta wins over the angle: -37 px scrolls exactly 37 px.
    QTest::newRow("a touchpad's own pixels, one to one")
        << "#list" << none << QPoint(0, -37) << QPoint(0, -120) << Qt::KeyboardModifiers() << "list:0,37";
    QTest::newRow("sideways over an up-and-down column: the row around it")
        << "#column" << none << QPoint() << QPoint(-120, 0) << Qt::KeyboardModifiers() << "sideways:60,0";
    QTest::newRow("sideways over an up-and-down column in the page: the document")
        << "#upright" << none << QPoint() << QPoint(-120, 0) << Qt::KeyboardModifiers() << "page:60,0";
    QTest::newRow("up and down over the same column: the column")
        << "#column" << none << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers() << "column:0,60";
    // With shift, a vertical notch over the column moves the row around it sideways by 60.
    QTest::newRow("shift turns the wheel sideways") << "#column" << none << QPoint() << QPoint(0, -120)
                                                    << Qt::KeyboardModifiers(Qt::ShiftModifier) << "sideways:60,0";
    QTest::newRow("ctrl+wheel scrolls, there is no zoom")
        << "h1" << none << QPoint() << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ControlModifier) << "page:0,60";
    // Both deltas are zero, so every scroller stays where it was.
    QTest::newRow("nothing turned: nothing runs")
        << "h1" << none << QPoint() << QPoint() << Qt::KeyboardModifiers() << "";
}

// Resets all scrollers, brings the target to the centre, and sends one wheel event at its centre.
// It then checks that only the expected scroller moved and that the page's listeners heard
// nothing.
void TestWebInput::wheelScrollsWhatIsUnderThePointer()
{
    QFETCH(QString, selector);
    QFETCH(QString, prepare);
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, angle);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, moved);

    openPage(QStringLiteral("/scroll"));
    // Every scroller back at its start, the target in view.
    js(m_screen.get(),
       QStringLiteral("window.wheelSeen=0;"
                      "['panel','list','clip','sideways','column','upright'].forEach(function(id){"
                      "var e=document.getElementById(id);e.scrollTop=0;e.scrollLeft=0;});"
                      "document.scrollingElement.scrollTop=0;document.scrollingElement.scrollLeft=0;"
                      "document.querySelector('%1').scrollIntoView({block:'center',inline:'nearest'});%2")
           .arg(selector, prepare));
    // Returns [scrollLeft, scrollTop] for the document under "page" and for each scroller under
    // its id.
    const QString positionsJs = QStringLiteral(
        "(function(){var p={page:[document.scrollingElement.scrollLeft,document.scrollingElement.scrollTop]};"
        "['panel','list','clip','sideways','column','upright'].forEach(function(id){"
        "var e=document.getElementById(id);p[id]=[e.scrollLeft,e.scrollTop];});return JSON.stringify(p);})()");
    const auto positions = [&] {
        return QJsonDocument::fromJson(js(m_screen.get(), positionsJs).toString().toUtf8()).object();
    };
    const QJsonObject before = positions();
    const std::optional<QPoint> centre = centreOf(m_screen.get(), selector);
    QVERIFY(centre);
    // The point is on the target (or inside it), not on something drawn over it.
    QVERIFY(js(m_screen.get(),
               QStringLiteral("document.querySelector('%1').contains(document.elementFromPoint(%2,%3))")
                   .arg(selector)
                   .arg(centre->x())
                   .arg(centre->y()))
                .toBool());

    // Starts from the positions before and adds the delta to one entry. For example, list [0,0]
    // with "list:0,60" becomes [0,60]. An empty moved leaves expected equal to before.
    QJsonObject expected = before;
    if (!moved.isEmpty()) {
        const QString id = moved.section(u':', 0, 0);
        const QStringList delta = moved.section(u':', 1).split(u',');
        const QJsonArray was = before.value(id).toArray();
        expected.insert(id,
                        QJsonArray{was.at(0).toInt() + delta.at(0).toInt(), was.at(1).toInt() + delta.at(1).toInt()});
    }

    QWidget *target = renderWidget();
    // Local and global positions are both given, as a real wheel event carries both.
    QWheelEvent wheel(QPointF(*centre), QPointF(target->mapToGlobal(*centre)), pixel, angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QVERIFY(wheel.isAccepted());
    // The forwarder records where the pointer was when the wheel event arrived.
    QCOMPARE(m_wheel->pointer(), QPointF(*centre));
    // Scripts run in the order they were given: once this one has, the scroll has too.
    QTRY_COMPARE(positions(), expected);
    // The page's own wheel listeners hear nothing: the engine never had the event.
    QCOMPARE(js(m_screen.get(), QStringLiteral("window.wheelSeen")).toInt(), 0);
}

// Loads the devbox's other origin and drags a local file over it. The drag must be refused, no
// page hook may be called, and no read may start.
void TestWebInput::anotherSiteGetsNoFiles()
{
    // A mouse move is where the pointer is.
    openPage(QStringLiteral("/drop"));
    // A plain move with no buttons still updates the pointer the forwarder keeps.
    QMouseEvent move(QEvent::MouseMove, QPointF(222, 111), renderWidget()->mapToGlobal(QPointF(222, 111)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(renderWidget(), &move);
    QCOMPARE(m_wheel->pointer(), QPointF(222, 111));

    // The current count of completed navigations, so the wait below is for one more.
    const int loads = int(m_completed->size());
    // Loaded straight through the page, at the second origin's port.
    m_screen->page()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_otherPort)));
    QVERIFY(waitForPage(m_screen.get(), *m_completed, loads + 1));
    QVERIFY(m_screen->isOffOrigin());
    // Counts the page's own drag events, those carrying files, and any calls to hooks named like
    // the app's drag callbacks. Each should stay at zero if nothing reaches this site.
    js(m_screen.get(),
       QStringLiteral("window.seen={enter:0,files:0,calls:0};"
                      "['dragenter','dragover','drop'].forEach(function(k){document.addEventListener(k,function(e){"
                      "if(k==='dragenter')seen.enter++;"
                      "if(Array.prototype.indexOf.call(e.dataTransfer.types,'Files')!==-1)seen.files++;"
                      "e.preventDefault();});});"
                      "window.ovNativeDragOver=window.ovNativeDrop=window.ovNativeDragEnd=function(){seen.calls++;};"));
    QTemporaryDir dir;
    QHash<QString, QByteArray> contents;
    const std::unique_ptr<QMimeData> data = localFiles(makeFiles(dir, {"secret.txt:100"}, &contents));
    QSignalSpy finished(m_drop, &WebDropTarget::dropFinished);

    // Refused, and the engine never sees it either.
    QVERIFY(!drag(QEvent::DragEnter, QPointF(300, 200), data.get()));
    QVERIFY(!drag(QEvent::DragMove, QPointF(310, 205), data.get()));
    QVERIFY(!drag(QEvent::Drop, QPointF(310, 205), data.get()));
    // A text drag goes to the engine; once the page has heard of it, it would have heard of the files.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    drag(QEvent::DragEnter, QPointF(300, 200), &text);
    drag(QEvent::DragMove, QPointF(301, 200), &text);
    // Once the page has seen the engine's text drag, any earlier file drag the engine passed on
    // would also have been counted.
    QTRY_VERIFY_WITH_TIMEOUT(js(m_screen.get(), QStringLiteral("seen.enter")).toInt() >= 1, 10000);
    drag(QEvent::DragLeave, {}, &text);
    QCOMPARE(js(m_screen.get(), QStringLiteral("JSON.stringify([seen.files,seen.calls])")).toString(),
             QStringLiteral("[0,0]"));
    QCOMPARE(finished.size(), 0);
    // No file read was started for the refused drop.
    QVERIFY(!m_drop->isReading());
}

// Kills the render process, reloads, and checks that the wheel still goes through the app on the
// new render widget.
void TestWebInput::aNewRenderProcessIsWatchedToo()
{
    openPage(QStringLiteral("/scroll"));
    // Created before the kill, so the termination is not missed.
    QSignalSpy terminated(m_screen->page(), &QWebEnginePage::renderProcessTerminated);
    const qint64 pid = m_screen->page()->renderProcessPid();
    // The QPointer becomes null if the old widget is deleted, so the comparison below stays valid.
    const QPointer<QWidget> before = renderWidget();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(terminated.wait(15000));
    const int loads = int(m_completed->size());
    // A reload after the termination starts a new render process.
    m_screen->page()->triggerAction(QWebEnginePage::Reload);
    QVERIFY(waitForPage(m_screen.get(), *m_completed, loads + 1));
    QVERIFY(m_screen->page()->renderProcessPid() != pid);
    // The engine has put a new widget in the view for the new process.
    QTRY_VERIFY(renderWidget() && renderWidget() != before);

    // The wheel over it is still the app's: it scrolls once, and the page hears nothing.
    js(m_screen.get(), QStringLiteral("window.wheelSeen=0;document.getElementById('list').scrollTop=0;"));
    const std::optional<QPoint> centre = centreOf(m_screen.get(), QStringLiteral("#list"));
    QVERIFY(centre);
    QWheelEvent wheel(QPointF(*centre), QPointF(renderWidget()->mapToGlobal(*centre)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(renderWidget(), &wheel);
    // One notch moves the list by 60 px, the same as before the restart.
    QTRY_COMPARE(js(m_screen.get(), QStringLiteral("document.getElementById('list').scrollTop")).toInt(), 60);
    QCOMPARE(js(m_screen.get(), QStringLiteral("window.wheelSeen")).toInt(), 0);
}

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and this attribute has to be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web view composited as the program composites it on this machine.
    quickbackend::apply();
    // Set before the test runs, so any code that reads these names during the tests sees them.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo Web Input Test"));
    TestWebInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_input.moc"

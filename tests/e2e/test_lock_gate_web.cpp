// The app lock over the real web shell: the devbox's page in the real web view under Xvfb.
#include "Backends.h"
#include "DevboxProcess.h"
#include "FakeUserVerifier.h"
#include "MainWindow.h"
#include "TempPrefs.h"
#include "Theme.h"
#include "screens/LockCover.h"
#include "screens/LockGate.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/WebDropTarget.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/PrefsService.h"
#include "ui/AppLifecycle.h"
#include "ui/Navigator.h"
#include "ui/QuickBackendSetup.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

#include <QCoroTask>

using Status = platform::VerificationStatus;

namespace {

// The page is painted this colour for the test: the cover never draws it.
const QColor kPageColour{0xFF, 0x00, 0xFF};

QVariant js(WindowsWebScreen *screen, const QString &script)
{
    return QCoro::waitFor(runPageScript(screen->page(), script));
}

// What the display shows of the window: the X server's pixels, the web view's own surface included.
QImage onScreen(QWidget *window)
{
    // Other tests' windows come and go on the shared display; without a window manager the raise is
    // done before the grab, which follows it on the same connection.
    window->raise();
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour.rgb();
    }
    return count;
}

// Pixels that are not black outside the cover's own controls (logo, padlock, text, button).
int strayPixels(const QImage &image, QWidget *window, LockCover *cover)
{
    QRegion controls;
    for (QWidget *control : cover->findChildren<QWidget *>()) {
        if (control->isVisible())
            controls += QRect(control->mapTo(window, QPoint(0, 0)), control->size());
    }
    int stray = 0;
    const qreal dpr = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!controls.contains(QPoint(int(x / dpr), int(y / dpr))) && qGray(image.pixel(x, y)) != 0)
                ++stray;
        }
    }
    return stray;
}

void typeInto(QWindow *window, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

void wheel(QObject *receiver, QPoint pos, QPoint global)
{
    QWheelEvent event(pos, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(receiver, &event);
}

// Files dragged from the desktop across receiver and dropped there.
void dropFiles(QObject *receiver, QPoint pos, const QMimeData *files)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &enter);
    QDragMoveEvent move(pos, actions, files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &move);
    QDropEvent drop(pos, actions, files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &drop);
}

} // namespace

class TestLockGateWeb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void coveredPageGetsNoInputAndShowsNothing();

private:
    QTemporaryDir m_data;
    std::unique_ptr<TempPrefs> m_prefs;
};

void TestLockGateWeb::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(m_data.path()).filePath(QStringLiteral("cache")).toUtf8());
    m_prefs = std::make_unique<TempPrefs>();
    registerBackends();
}

void TestLockGateWeb::coveredPageGetsNoInputAndShowsNothing()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();

    const std::optional<OrvaneServer> server = OrvaneServer::parse(QStringLiteral("127.0.0.1:%1").arg(devbox.port()));
    auto *navigator = new Navigator;
    auto *screen = new WindowsWebScreen(*server, QStringLiteral("Orvane Edge Home"));
    QSignalSpy completed(screen, &WindowsWebScreen::navigationCompleted);
    navigator->push(screen);
    auto *gate = new LockGate(navigator);
    MainWindow window(gate);
    window.resize(1100, 720);
    window.show();
    AppLifecycle::instance().watchWidget(&window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Asked for each time: the web view's first showing gives the window a new native window.
    const auto handle = [&window] { return window.windowHandle(); };

    // Covered from the start, the page loads underneath all the same.
    QVERIFY(gate->isLocked());
    QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, 45000));
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!gate->isLocked());
    // The new native window is not active without a window manager: the user brings it back.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A user clicks the sign-in page's name field and types; the page counts what reaches it.
    js(screen,
       QStringLiteral("document.getElementById('user').value='';"
                      "document.body.style.background='#ff00ff';"
                      "window.lockMark='kept';"
                      "window.seen={keys:0,wheels:0,presses:0};"
                      "addEventListener('keydown',function(){seen.keys++},true);"
                      "addEventListener('wheel',function(){seen.wheels++},true);"
                      "addEventListener('mousedown',function(){seen.presses++},true);"));
    const QVariantList centre =
        js(screen,
           QStringLiteral("(function(){var b=document.getElementById('user').getBoundingClientRect();"
                          "return [b.left+b.width/2,b.top+b.height/2];})()"))
            .toList();
    QCOMPARE(centre.size(), 2);
    QWebEngineView *view = screen->view();
    const QPoint field = view->mapTo(&window, QPoint(centre.at(0).toInt(), centre.at(1).toInt()));
    // Once the page is on the display (the grab sees it, too).
    QTRY_VERIFY(countPixels(onScreen(&window), kPageColour) > 0);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, field);
    QTRY_COMPARE(js(screen, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("user"));
    typeInto(handle(), "ab");
    QTRY_COMPARE(js(screen, QStringLiteral("document.getElementById('user').value")).toString(), QStringLiteral("ab"));
    js(screen, QStringLiteral("seen={keys:0,wheels:0,presses:0};"));
    // The page also counts the files handed to it, and can scroll.
    js(screen,
       QStringLiteral("window.handed={overs:0,drops:0,names:[]};"
                      "window.ovNativeDragOver=function(){handed.overs++};"
                      "window.ovNativeDrop=function(x,y,f){handed.drops++;"
                      "f.forEach(function(e){handed.names.push(e.name)})};"
                      "document.documentElement.style.height='5000px';"));
    QTemporaryDir files;
    const auto fileDrag = [&files](const QString &name) {
        QFile file(files.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("dropped");
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(file.fileName())});
        return data;
    };
    const auto whileCovered = fileDrag(QStringLiteral("while-covered.txt"));
    auto *dropTarget = view->findChild<WebDropTarget *>();
    QVERIFY(dropTarget);
    QSignalSpy dropped(dropTarget, &WebDropTarget::dropFinished);
    QWidget *pageWidget = view->focusProxy();
    QCOMPARE(QApplication::focusWidget(), pageWidget);
    const int loads = int(completed.size());

    // Minimised and back (the page has its own native window by now): covered again.
    QSignalSpy resumed(&AppLifecycle::instance(), &AppLifecycle::resumed);
    window.showMinimized();
    QTRY_VERIFY(AppLifecycle::instance().isPaused());
    QVERIFY(!gate->isLocked());
    window.showNormal();
    QTRY_COMPARE(resumed.size(), 1);
    QVERIFY(gate->isLocked());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(verifier->open, 1);
    QCOMPARE(QApplication::focusWidget(), gate->cover()->unlockButton());

    // Keys, wheel turns and clicks, through the window and straight at the page's own widget.
    const QPoint inPage = pageWidget->mapFrom(&window, field);
    typeInto(handle(), "zz");
    QTest::keyClicks(pageWidget, QStringLiteral("yy"));
    wheel(handle(), field, window.mapToGlobal(field));
    wheel(pageWidget, inPage, window.mapToGlobal(field));
    QTest::mouseClick(handle(), Qt::LeftButton, {}, field);
    QTest::mouseClick(pageWidget, Qt::LeftButton, {}, inPage);
    dropFiles(pageWidget, inPage, whileCovered.get());
    dropFiles(view, inPage, whileCovered.get());
    QVERIFY(gate->isLocked());

    // The display shows the cover and nothing of the page; so does a render of the window.
    QTRY_VERIFY(countPixels(onScreen(&window), theme::kAccent) > 0);
    const QImage shown = onScreen(&window);
    shown.save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("lock-over-web-shell.png")));
    QCOMPARE(countPixels(shown, kPageColour), 0);
    // (Anything else on the display's grab may be another test's window on the shared display: the
    // strict check that only the cover's pixels show runs on the window's own render below.)
    const QImage rendered = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(countPixels(rendered, kPageColour), 0);
    QCOMPARE(strayPixels(rendered, &window, gate->cover()), 0);
    // Assistive tools find the cover under the gate, and nothing else.
    QAccessibleInterface *gateNode = QAccessible::queryAccessibleInterface(gate);
    QCOMPARE(gateNode->childCount(), 1);
    QCOMPARE(gateNode->child(0)->object(), gate->cover());

    // Unlocked: the focus is back in the page's field and the next key lands there. Input reaches
    // the page in order, so once that key has arrived anything sent while covered would have too.
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!gate->isLocked());
    QCOMPARE(QApplication::focusWidget(), pageWidget);
    typeInto(handle(), "c");
    QTRY_COMPARE(js(screen, QStringLiteral("document.getElementById('user').value")).toString(), QStringLiteral("abc"));
    QCOMPARE(js(screen, QStringLiteral("JSON.stringify(seen)")).toString(),
             QStringLiteral("{\"keys\":1,\"wheels\":0,\"presses\":0}"));
    // The same document all along: hidden, not reloaded.
    QCOMPARE(js(screen, QStringLiteral("window.lockMark")).toString(), QStringLiteral("kept"));
    QCOMPARE(int(completed.size()), loads);
    QTRY_VERIFY(countPixels(onScreen(&window), kPageColour) > 0);

    // Nor did the drop or the wheel turns: now a drop and a turn arrive, and only they do. A drop
    // is read one at a time, so one from under the cover would show here as two, or hold this one up.
    QCOMPARE(js(screen, QStringLiteral("JSON.stringify([handed.overs,handed.drops,window.scrollY])")).toString(),
             QStringLiteral("[0,0,0]"));
    QCOMPARE(dropped.size(), 0);
    dropFiles(pageWidget, inPage, fileDrag(QStringLiteral("after.txt")).get());
    QVERIFY(dropped.wait(15000));
    QCOMPARE(dropped.first().first().toInt(), 1);
    wheel(pageWidget, inPage, window.mapToGlobal(field));
    QTRY_COMPARE(js(screen, QStringLiteral("window.scrollY")).toInt(), 60);
    QCOMPARE(js(screen, QStringLiteral("JSON.stringify([handed.overs,handed.drops,handed.names])")).toString(),
             QStringLiteral("[1,1,[\"after.txt\"]]"));
    QCOMPARE(dropped.size(), 1);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web view composited as the program composites it on this machine.
    quickbackend::apply();
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo Lock Gate Test"));
    TestLockGateWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lock_gate_web.moc"

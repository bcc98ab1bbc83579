#include "AppMain.h"
#include "Backends.h"
#include "MainWindow.h"
#include "NotificationServerProcess.h"
#include "OrvaneZavudoApp.h"
#include "Platform.h"
#include "TempPrefs.h"
#include "screens/SplashScreen.h"
#include "services/NotificationService.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void opensAtItsSizeWithTheSplashLogo();
    void startUpAsksForNotificationsWithoutWaiting();
    void windowKeysWorkFromAnyScreen();
};

void TestMainWindow::opensAtItsSizeWithTheSplashLogo()
{
    TempPrefs prefs;
    OrvaneZavudoApp *app = appMain(*qApp, {QStringLiteral("a"), QStringLiteral("b")});
    MainWindow window(app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Orvane Zavudo"));
    QCOMPARE(window.size(), QSize(1500, 930));
    QCOMPARE(app->size(), window.size());

    // Wait until the logo is fully faded in (840 ms into the intro), then look at the pixels.
    auto *splash = qobject_cast<SplashScreen *>(app->navigator()->top());
    QVERIFY(splash);
    QTRY_VERIFY_WITH_TIMEOUT(SplashScreen::opacityAt(splash->progress()) > 0.99, 3000);
    const QImage shot = window.grab().toImage();
    const QString out = QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("main-window-splash.png"));
    shot.save(out);

    const double dpr = shot.devicePixelRatio();
    QCOMPARE(shot.size(), (QSize(1500, 930) * dpr));
    // Black around, the logo's colours in the middle (within its 260-pixel width).
    QCOMPARE(QColor(shot.pixel(5, 5)), QColor(Qt::black));
    int coloured = 0;
    const QPoint centre(shot.width() / 2, shot.height() / 2);
    const int half = int(120 * dpr);
    for (int y = centre.y() - half; y < centre.y() + half; y += 4) {
        for (int x = centre.x() - half; x < centre.x() + half; x += 4) {
            const QColor c(shot.pixel(x, y));
            if (c.blue() > 150)
                ++coloured;
        }
    }
    QVERIFY2(coloured > 200, qPrintable(QStringLiteral("only %1 logo pixels").arg(coloured)));
}

// The program's backends in their order, and a notification daemon that never answers: start-up asks
// it, and the window comes up all the same.
void TestMainWindow::startUpAsksForNotificationsWithoutWaiting()
{
    TempPrefs prefs;
    NotificationServerProcess server;
    QString error;
    QVERIFY2(server.start({QStringLiteral("--never-answer"), QStringLiteral("GetCapabilities")}, &error),
             qPrintable(error));
    platform::resetRegistrations();
    registerBackends();
    QCOMPARE(platform::registeredBackends(),
             (QStringList{"keychain", "freedesktop-notifications", "mdns", "qt-media-player", "polkit",
                          "qt-audio-source", "desktop-portal", "mpris"}));

    OrvaneZavudoApp *app = appMain(*qApp, {});
    MainWindow window(app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(server.count(QStringLiteral("GetCapabilities")), 1);
    QVERIFY(!NotificationService::instance().initialised());
    platform::resetRegistrations();
}

// F11 turns full screen on and off and Ctrl+Q closes the window, with the keyboard in any control of it.
void TestMainWindow::windowKeysWorkFromAnyScreen()
{
    auto *content = new QWidget;
    auto *field = new QLineEdit(content);
    MainWindow window(content);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    QTest::keyClick(field, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    QTest::keyClick(field, Qt::Key_F11);
    QTRY_VERIFY(!window.isFullScreen());
    // Typing goes on as before: the keys took nothing else.
    QTest::keyClicks(field, QStringLiteral("q"));
    QCOMPARE(field->text(), QStringLiteral("q"));

    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!window.isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"

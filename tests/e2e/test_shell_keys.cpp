// The web shell's browser keys in the real web view on the devbox: Ctrl+R and F5 load the page again,
// Alt+Left goes back in the page's history, and off the appliance back to it as the Back pill does.
#include "WebShellHarness.h"
#include "screens/web/WindowsWebScreen.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace webtest;

namespace {

// The keyboard in the page, in the active window, as after a click into it.
bool focusThePage(WindowsWebScreen *screen)
{
    screen->activateWindow();
    if (!QTest::qWaitForWindowActive(screen))
        return false;
    screen->view()->setFocus();
    return QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; })
        && screen->isAncestorOf(QApplication::focusWidget());
}

void press(const QKeySequence &keys)
{
    const QKeyCombination combination = keys[0];
    QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
}

} // namespace

class TestShellKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_home = std::make_unique<FreshHome>(); }
    void init() { forgetSession(); }
    void reloadKeys_data();
    void reloadKeys();
    void altLeftGoesBack();

private:
    std::unique_ptr<FreshHome> m_home;
};

void TestShellKeys::reloadKeys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5);
}

// The document is loaded again: a mark the page's script left is gone, and the address stays.
void TestShellKeys::reloadKeys()
{
    QFETCH(QKeySequence, keys);
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(focusThePage(screen.get()));
    QCOMPARE(js(screen.get(), QStringLiteral("window.marked = true")).toBool(), true);
    const QUrl before = screen->page()->url();

    press(keys);
    QVERIFY2(waitForPage(screen.get(), completed, 2), qPrintable(stateOf(screen.get())));
    QCOMPARE(js(screen.get(), QStringLiteral("typeof window.marked")).toString(), QStringLiteral("undefined"));
    QCOMPARE(screen->page()->url(), before);
}

void TestShellKeys::altLeftGoesBack()
{
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/try'")));
    QTRY_VERIFY(screen->canGoBack());

    // Off the appliance: back to it, as the Back pill does.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#otherOrigin")));
    QTRY_VERIFY_WITH_TIMEOUT(screen->isOffOrigin(), 15000);
    QVERIFY(focusThePage(screen.get()));
    press(QKeySequence(Qt::ALT | Qt::Key_Left));
    QTRY_VERIFY2_WITH_TIMEOUT(!screen->isOffOrigin(), qPrintable(screen->page()->url().toString()), 15000);
    QTRY_COMPARE(pathOf(screen->page()), QStringLiteral("/try"));
    QVERIFY(waitForFrame(screen.get()));

    // On the appliance: one step back in the page's own history, to the page a link was clicked on
    // (the engine skips entries a script added without the user's gesture).
    QCOMPARE(js(screen.get(),
                QStringLiteral("document.body.insertAdjacentHTML('afterbegin', '<a id=\"step\" "
                               "href=\"/try?step=2\" style=\"font-size:40px\">Step</a>'); true"))
                 .toBool(),
             true);
    const int loads = completed.count();
    QVERIFY(clickElement(screen.get(), QStringLiteral("#step")));
    QVERIFY(waitForPage(screen.get(), completed, loads + 1));
    QWebEngineHistory *history = screen->page()->history();
    const int at = history->currentItemIndex();
    QCOMPARE(screen->page()->url().query(), QStringLiteral("step=2"));
    QVERIFY(focusThePage(screen.get()));
    press(QKeySequence(Qt::ALT | Qt::Key_Left));
    QTRY_COMPARE_WITH_TIMEOUT(history->currentItemIndex(), at - 1, 15000);
    QTRY_COMPARE(screen->page()->url().query(), QString());
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/try"));
    QVERIFY(!screen->isOffOrigin());
}

QTEST_MAIN(TestShellKeys)
#include "test_shell_keys.moc"

/*
 * Exercises BottomSheet as a child overlay of a host screen: a Fixture builds an 800×600 Host with
 * a search field outside the sheet, plus a content column of a label, two line edits and a button
 * that is handed to the sheet. Each test builds its own Fixture, opens the sheet, drives it with
 * the mouse, keys or finish(), and then checks geometry, the closed signal, focus and
 * accessibility. The waitFor coroutine awaits BottomSheet::run and writes the outcome into a
 * shared optional, so a test can see whether the waiter woke and with what answer. Screenshots go
 * to ORVANE_GRAB_DIR, which initTestCase creates first.
 */
#include "Theme.h"
#include "ui/BottomSheet.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// A screen that notes the keys that reach it: its own Escape would take it off the stack.
class Host : public QWidget {
public:
    // Key codes in arrival order; the tests expect it to stay empty, which shows the sheet
    // consumed Escape instead of letting it reach the screen.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

struct Fixture {
    Host window;
    QLineEdit *outside;
    QLineEdit *first;
    QLineEdit *second;
    QPushButton *button;
    BottomSheet *sheet;

    Fixture()
    {
        window.resize(800, 600);
        outside = new QLineEdit(&window);
        outside->setAccessibleName(QStringLiteral("Search"));
        outside->setGeometry(20, 20, 200, 30);
        // content has no parent yet; the sheet receives it through its constructor below.
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addWidget(new QLabel(QStringLiteral("Some words to read"), content));
        first = new QLineEdit(content);
        first->setAccessibleName(QStringLiteral("First"));
        column->addWidget(first);
        second = new QLineEdit(content);
        second->setAccessibleName(QStringLiteral("Second"));
        column->addWidget(second);
        button = new QPushButton(QStringLiteral("Go"), content);
        button->setAccessibleName(QStringLiteral("Go"));
        // StrongFocus makes the button a Tab stop whatever the platform default is, and the Tab
        // cycle in keyboardStaysInside relies on that.
        button->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(button);
        sheet = new BottomSheet(&window, content, QStringLiteral("Lyrics"));
        window.show();
    }

    // Focus checks need the window active, because QApplication::focusWidget is null without an
    // active window; returns false if activation times out.
    bool active()
    {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget *panel() const { return sheet->panel(); }
    // A point on the panel's grip, away from every control.
    QPoint grip() const { return QPoint(panel()->width() / 2, 6); }
};

// The shared_ptr is taken by value, so the coroutine frame keeps its optional alive even after the
// caller reassigns its own pointer, as answersThroughTheWaiter does between runs.
QCoro::Task<> waitFor(BottomSheet *sheet, std::shared_ptr<std::optional<bool>> answer)
{
    const bool accepted = co_await BottomSheet::run(sheet);
    *answer = accepted;
}

} // namespace

class TestBottomSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void risesInsideTheScreen();
    void closes_data();
    void closes();
    void keyboardStaysInside();
    void answersThroughTheWaiter();
    void hostGoneWhileOpen();
};

void TestBottomSheet::initTestCase()
{
    // Applied once for the whole run, so the screenshot and the pixel check see themed colours.
    theme::apply(*qApp);
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
}

void TestBottomSheet::risesInsideTheScreen()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QWidgetList windowsBefore = QApplication::topLevelWidgets();
    QVERIFY(!f.sheet->isVisible());
    f.sheet->open();

    // A child of the screen over all of it, never a window: the lock's cover hides it with the screen.
    QVERIFY(f.sheet->isVisible());
    QVERIFY(!f.sheet->isWindow());
    QCOMPARE(f.sheet->window(), &f.window);
    // Open adds no top-level widget: the count taken before open() must still match.
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore.size());
    QCOMPARE(f.sheet->geometry(), f.window.rect());
    // The panel: at most 640 wide, centred, on the bottom edge, as tall as its content asks.
    QCOMPARE(f.panel()->width(), BottomSheet::kMaxWidthPx);
    QCOMPARE(f.panel()->geometry().center().x(), f.window.rect().center().x());
    QCOMPARE(f.panel()->geometry().bottom(), f.window.rect().bottom());
    QVERIFY(f.panel()->height() >= f.panel()->sizeHint().height());
    // Short content, a label plus three controls, must not stretch the panel to half the screen or
    // more.
    QVERIFY(f.panel()->height() < f.window.height() / 2);
    // It follows the screen's size.
    f.window.resize(480, 700);
    QCOMPARE(f.sheet->geometry(), f.window.rect());
    QCOMPARE(f.panel()->width(), 480);
    QCOMPARE(f.panel()->geometry().bottom(), f.window.rect().bottom());

    // Assistive tools see a dialog named by its heading.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(f.panel());
    QVERIFY(node);
    QCOMPARE(node->role(), QAccessible::Dialog);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Lyrics"));

    const QImage shot = f.window.grab().toImage();
    // Dimmed above the panel (the host draws black; the scrim keeps it dark), the panel's fill below.
    QVERIFY(QColor(shot.pixel(shot.width() / 2, shot.height() - 4)).lightness() > 5);
    shot.save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("bottom-sheet.png")));
}

void TestBottomSheet::closes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::newRow("press on the scrim") << QStringLiteral("scrim") << true;
    QTest::newRow("press on the panel") << QStringLiteral("panel") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << true;
    // A 120 px drag must pass the dismissal threshold and a 40 px drag must not; the test pins the
    // threshold only to somewhere between the two.
    QTest::newRow("drag down past the threshold") << QStringLiteral("drag 120") << true;
    QTest::newRow("drag down short of it") << QStringLiteral("drag 40") << false;
    QTest::newRow("drag up") << QStringLiteral("drag -100") << false;
}

void TestBottomSheet::closes()
{
    QFETCH(QString, how);
    QFETCH(bool, closes);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QSignalSpy closed(f.sheet, &BottomSheet::closed);
    f.sheet->open();
    const QRect resting = f.panel()->geometry();

    if (how == QLatin1String("scrim")) {
        // (400, 40) is near the top of the sheet, well above a panel shorter than half the height,
        // so the press lands on the scrim.
        QTest::mouseClick(f.sheet, Qt::LeftButton, {}, QPoint(400, 40));
    } else if (how == QLatin1String("panel")) {
        QTest::mouseClick(f.panel(), Qt::LeftButton, {}, f.grip());
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(f.first, Qt::Key_Escape);
    } else {
        // Reads the number after the space: "drag -100" gives dy = -100.
        const int dy = how.section(QLatin1Char(' '), 1).toInt();
        QTest::mousePress(f.panel(), Qt::LeftButton, {}, f.grip());
        QTest::mouseMove(f.panel(), f.grip() + QPoint(0, dy));
        // The panel follows the pointer down, never up.
        QCOMPARE(f.panel()->y(), resting.y() + std::max(0, dy));
        QTest::mouseRelease(f.panel(), Qt::LeftButton, {}, f.grip() + QPoint(0, dy));
    }

    QCOMPARE(closed.size(), closes ? 1 : 0);
    QCOMPARE(f.sheet->isVisible(), !closes);
    if (closes)
        QCOMPARE(closed.first().first().toBool(), false);
    else
        QCOMPARE(f.panel()->geometry(), resting); // a short drag springs back
    QVERIFY(f.window.keys.isEmpty()); // Escape stays with the sheet
    // Closing once more does nothing.
    f.sheet->finish(true);
    QCOMPARE(closed.size(), 1);
}

void TestBottomSheet::keyboardStaysInside()
{
    Fixture f;
    QVERIFY(f.active());
    f.outside->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.outside);

    f.sheet->open();
    // Opening moves focus to the first focusable control in the panel, skipping the label.
    QCOMPARE(QApplication::focusWidget(), f.first);
    // From first, Tab goes to second, then the button, then wraps to first, never out to outside.
    const QList<QWidget *> forward{f.second, f.button, f.first, f.second};
    for (QWidget *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The loop ends on second; one Backtab reaches first, and the next wraps back to the button.
    QCOMPARE(QApplication::focusWidget(), f.button);

    // The screen below taking the keyboard (its own focus rule, a timer) gives it back to the panel.
    f.outside->setFocus();
    QVERIFY(f.panel()->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!f.sheet->isVisible());
    // Closing hands focus back to outside, which held it before open().
    QCOMPARE(QApplication::focusWidget(), f.outside);
}

void TestBottomSheet::answersThroughTheWaiter()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto answer = std::make_shared<std::optional<bool>>();
    // The coroutine runs up to its co_await before returning, so the sheet is already open when
    // the next line checks.
    waitFor(f.sheet, answer);
    QVERIFY(f.sheet->isOpen());
    QVERIFY(!answer->has_value());
    f.sheet->finish(true);
    // Polled because the answer may arrive only after the event loop runs.
    QTRY_VERIFY(answer->has_value());
    QCOMPARE(**answer, true);

    // Open again: dismissed this time.
    answer = std::make_shared<std::optional<bool>>();
    waitFor(f.sheet, answer);
    // (10, 10) is on the scrim, so this is a dismissal and the waiter should get false.
    QTest::mouseClick(f.sheet, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(answer->has_value());
    QCOMPARE(**answer, false);
}

void TestBottomSheet::hostGoneWhileOpen()
{
    auto *host = new QWidget;
    host->resize(400, 600);
    auto *content = new QLineEdit;
    content->setAccessibleName(QStringLiteral("Words"));
    // Neither host nor content has a parent, so deleting host is what must take the sheet down.
    auto *sheet = new BottomSheet(host, content, QStringLiteral("Words"));
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    auto answer = std::make_shared<std::optional<bool>>();
    // QPointer turns null when the sheet is destroyed, so the check after delete needs no dangling
    // pointer.
    QPointer<BottomSheet> guard(sheet);
    waitFor(sheet, answer);
    QVERIFY(sheet->isOpen());

    delete host;
    QVERIFY(!guard);
    // The deferred deletions and queued calls run; the waiter, whose sheet is gone, never wakes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    bool marker = false;
    // A zero-delay timer fires only after the loop turns again, proving that queued work had its
    // chance to resume the waiter.
    QTimer::singleShot(0, this, [&marker] { marker = true; });
    QTRY_VERIFY(marker);
    // Nothing wrote the answer, so the coroutine stays suspended for a sheet that no longer
    // exists.
    QVERIFY(!answer->has_value());
}

QTEST_MAIN(TestBottomSheet)
#include "test_bottom_sheet.moc"

#include "AccessibleWalk.h"
#include "screens/web/LatencyPill.h"
#include "screens/web/TopBar.h"
#include "services/ManualClock.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>

using namespace std::chrono_literals;

class TestTopBar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void latencyLooks_data();
    void latencyLooks();
    void expandsAndCollapses();
    void menuKeepsItOpenAndChoosingCollapsesFirst();
    void menuOrder();
    void namesAreText();
    void keyboardChoosesAndDismisses_data();
    void keyboardChoosesAndDismisses();
    void menuKeyOnlyWhileTheBarIsShown();
    void openMenuIsOnTheAccessibilityTree();

private:
    ManualClock m_clock;
};

namespace {
// A window as the web shell is: a field standing in for the page, which holds the focus, and the bar
// over the top of a shell that the lock's cover or another screen may hide.
struct Shell {
    QWidget window;
    QLineEdit *page;
    QWidget *shell;
    TopBar *bar;

    Shell()
        : page(new QLineEdit(&window))
        , shell(new QWidget(&window))
    {
        window.resize(900, 600);
        page->setGeometry(20, 200, 400, 30);
        page->setAccessibleName(QStringLiteral("Page"));
        shell->setGeometry(0, 0, 900, 100);
        bar = new TopBar(QStringLiteral("Lab"), QStringLiteral("lab.lan"), shell);
        bar->setGeometry(0, 0, 900, TopBar::kCollapsedHeight);
        // As in the web shell: the companion screens' entries are disabled, and so is forgetting the
        // microphone answer while none is kept.
        for (auto action : {TopBar::MenuAction::Music, TopBar::MenuAction::Photos, TopBar::MenuAction::Videos,
                            TopBar::MenuAction::Assistant, TopBar::MenuAction::Status, TopBar::MenuAction::Microphone})
            bar->setActionEnabled(action, false);
        window.show();
    }

    // The window active, with the focus in the page.
    bool focusInPage()
    {
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        page->setFocus();
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == page; });
    }
};

QAccessibleInterface *findAccessible(QObject *root, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    walkAccessible(root, [&](QAccessibleInterface *node) {
        if (!found && node->role() == role && node->text(QAccessible::Name) == name)
            found = node;
    });
    return found;
}
} // namespace

void TestTopBar::init()
{
    appclock::install(&m_clock);
}

void TestTopBar::cleanup()
{
    appclock::install(nullptr);
}

void TestTopBar::latencyLooks_data()
{
    QTest::addColumn<int>("ms"); // -1: no answer
    QTest::addColumn<QColor>("dot");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QColor(0x69, 0xF0, 0xAE) << "0 ms";
    QTest::newRow("39 green") << 39 << QColor(0x69, 0xF0, 0xAE) << "39 ms";
    QTest::newRow("40 orange") << 40 << QColor(0xFF, 0xAB, 0x40) << "40 ms";
    QTest::newRow("119 orange") << 119 << QColor(0xFF, 0xAB, 0x40) << "119 ms";
    QTest::newRow("120 red") << 120 << QColor(0xF4, 0x3F, 0x5E) << "120 ms";
    QTest::newRow("offline red") << -1 << QColor(0xF4, 0x3F, 0x5E) << "offline";
}

void TestTopBar::latencyLooks()
{
    QFETCH(int, ms);
    QFETCH(QColor, dot);
    QFETCH(QString, text);
    const LatencyPill::Look look = LatencyPill::lookFor(ms < 0 ? std::nullopt : std::optional(ms));
    QCOMPARE(look.dot, dot);
    QCOMPARE(look.text, text);
}

void TestTopBar::expandsAndCollapses()
{
    QWidget window;
    window.resize(900, 600);
    auto *bar = new TopBar(QStringLiteral("Orvane Edge Home"), QStringLiteral("edge.lan"), &window);
    bar->setGeometry(0, 0, 900, TopBar::kCollapsedHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(450, 7));
    QVERIFY(bar->isExpanded());
    QTRY_COMPARE(bar->height(), TopBar::kExpandedHeight);

    // It collapses by itself once 5 s have passed, not before.
    m_clock.advance(4999ms);
    QVERIFY(bar->isExpanded());
    m_clock.advance(1ms);
    QVERIFY(!bar->isExpanded());
    QTRY_COMPARE(bar->height(), TopBar::kCollapsedHeight);

    // A second expansion starts the 5 s again.
    bar->expand();
    m_clock.advance(3s);
    bar->expand();
    m_clock.advance(3s);
    QVERIFY(bar->isExpanded());
    m_clock.advance(2s);
    QVERIFY(!bar->isExpanded());

    // A tap on the expanded bar collapses it, and nothing is left to collapse it again later.
    bar->expand();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(450, 40));
    QVERIFY(!bar->isExpanded());
    QCOMPARE(m_clock.activeTimerCount(), 0);
}

void TestTopBar::menuKeepsItOpenAndChoosingCollapsesFirst()
{
    QWidget window;
    window.resize(900, 600);
    auto *bar = new TopBar(QStringLiteral("Lab"), QStringLiteral("lab.lan"), &window);
    bar->setGeometry(0, 0, 900, TopBar::kCollapsedHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bar->expand();
    QTRY_COMPARE(bar->height(), TopBar::kExpandedHeight);

    auto *button = bar->findChild<QToolButton *>();
    QVERIFY(button && button->accessibleName() == QStringLiteral("Menu"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(bar->menu()->isVisible());
    m_clock.advance(TopBar::kCollapseAfter * 2); // stays expanded while the menu is open
    QVERIFY(bar->isExpanded());

    bool collapsedBeforeAction = false;
    QSignalSpy chosen(bar, &TopBar::actionChosen);
    connect(bar, &TopBar::actionChosen, this, [&] { collapsedBeforeAction = !bar->isExpanded(); });
    QAction *reload = nullptr;
    for (QAction *action : bar->menu()->actions())
        if (action->text() == QStringLiteral("Reload"))
            reload = action;
    QVERIFY(reload);
    reload->trigger();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().at(0).value<TopBar::MenuAction>(), TopBar::MenuAction::Reload);
    QVERIFY(collapsedBeforeAction);
    QVERIFY(!bar->menu()->isVisible());

    // Dismissing the menu collapses the bar too.
    bar->expand();
    bar->openMenu();
    QTRY_VERIFY(bar->menu()->isVisible());
    bar->menu()->hide();
    QVERIFY(!bar->isExpanded());
    QCOMPARE(chosen.size(), 1);
}

void TestTopBar::menuOrder()
{
    TopBar bar(QStringLiteral("Lab"), QStringLiteral("lab.lan"));
    QStringList entries;
    for (QAction *action : bar.menu()->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("—");
        else if (auto *header = qobject_cast<QWidgetAction *>(action))
            entries << qobject_cast<QLabel *>(header->defaultWidget())->text();
        else
            entries << action->text();
    }
    QCOMPARE(
        entries,
        (QStringList{"GALLERY", "Music", "Photos", "Videos", "—", "AGENDA", "Assistant", "—", "SETTINGS", "Box status",
                     "App Lock", "Forget microphone permission", "Reload", "Switch server", "Forget this server"}));
}

void TestTopBar::namesAreText()
{
    TopBar bar(QStringLiteral("<b>Edge</b>"), QStringLiteral("<i>x</i>.lan"));
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("topBarName"))->textFormat(), Qt::PlainText);
    QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("topBarHost"))->textFormat(), Qt::PlainText);
}

void TestTopBar::keyboardChoosesAndDismisses_data()
{
    QTest::addColumn<QList<int>>("keys"); // pressed in the open menu
    QTest::addColumn<int>("chosen"); // a MenuAction, or -1 for none
    using A = TopBar::MenuAction;
    QTest::newRow("Enter takes the first entry that can be chosen") << QList<int>{Qt::Key_Return} << int(A::Security);
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << int(A::Reload);
    QTest::newRow("Down twice, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter} << int(A::SwitchServer);
    QTest::newRow("Up passes the disabled entries and wraps to the last")
        << QList<int>{Qt::Key_Up, Qt::Key_Return} << int(A::Forget);
    QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << -1;
    QTest::newRow("Escape after a move") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << -1;
}

void TestTopBar::keyboardChoosesAndDismisses()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, chosen);
    Shell f;
    QVERIFY(f.focusInPage());
    QSignalSpy spy(f.bar, &TopBar::actionChosen);
    bool collapsedBeforeAction = false;
    connect(f.bar, &TopBar::actionChosen, this, [&] { collapsedBeforeAction = !f.bar->isExpanded(); });

    // The menu key, pressed in the page: the bar expands and the menu opens with an entry current.
    QTest::keyClick(f.page, TopBar::kMenuKey.key(), TopBar::kMenuKey.keyboardModifiers());
    QVERIFY(f.bar->isExpanded());
    QTRY_VERIFY(f.bar->menu()->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), f.bar->menu());
    QVERIFY(f.bar->menu()->activeAction());
    QCOMPARE(f.bar->menu()->activeAction()->text(), QStringLiteral("App Lock"));
    m_clock.advance(TopBar::kCollapseAfter * 2);
    QVERIFY(f.bar->isExpanded());

    for (int key : keys)
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key(key));

    QTRY_VERIFY(!f.bar->menu()->isVisible());
    QVERIFY(!f.bar->isExpanded());
    QCOMPARE(spy.size(), chosen < 0 ? 0 : 1);
    if (chosen >= 0) {
        QCOMPARE(spy.first().at(0).value<TopBar::MenuAction>(), TopBar::MenuAction(chosen));
        QVERIFY(collapsedBeforeAction);
    }
    // The page has the keyboard again: what is typed next goes into it.
    QTRY_COMPARE(QApplication::focusWidget(), f.page);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    QCOMPARE(f.page->text(), QStringLiteral("ok"));
}

void TestTopBar::menuKeyOnlyWhileTheBarIsShown()
{
    Shell f;
    QVERIFY(f.focusInPage());
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(f.bar);
    QVERIFY(node && node->actionInterface());

    // Under the lock's cover or another screen the web shell is hidden: neither the key nor the
    // accessible action opens the menu.
    f.shell->hide();
    QTest::keyClick(f.page, TopBar::kMenuKey.key(), TopBar::kMenuKey.keyboardModifiers());
    node->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(!f.bar->menu()->isVisible());
    QVERIFY(!f.bar->isExpanded());
    QCOMPARE(f.page->text(), QString());

    // Shown again, the same key does.
    f.shell->show();
    QVERIFY(f.focusInPage());
    QTest::keyClick(f.page, TopBar::kMenuKey.key(), TopBar::kMenuKey.keyboardModifiers());
    QTRY_VERIFY(f.bar->menu()->isVisible());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!f.bar->menu()->isVisible());
}

void TestTopBar::openMenuIsOnTheAccessibilityTree()
{
    Shell f;
    QVERIFY(f.focusInPage());
    QAccessibleInterface *barNode = findAccessible(&f.window, QAccessible::ToolBar, QStringLiteral("Top bar"));
    QVERIFY(barNode);
    QVERIFY(barNode->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QCOMPARE(barNode->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()),
             QStringList{QStringLiteral("F10")});
    // Closed, the menu is nowhere in the tree.
    QVERIFY(!findAccessible(qApp, QAccessible::PopupMenu, QStringLiteral("Menu")));

    // Opened as a screen reader user would (the bar's own action): reached from the application down,
    // as a screen reader walks the tree, like the application's other windows.
    barNode->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(f.bar->menu()->isVisible());
    QAccessibleInterface *menuNode = findAccessible(qApp, QAccessible::PopupMenu, QStringLiteral("Menu"));
    QVERIFY(menuNode);
    QCOMPARE(menuNode->object(), f.bar->menu());
    // The tree holds both ways: the menu's parent lists it among its children.
    QAccessibleInterface *parent = menuNode->parent();
    QVERIFY(parent);
    QCOMPARE(parent->object(), qApp);
    QCOMPARE(parent->child(parent->indexOfChild(menuNode))->object(), f.bar->menu());

    QStringList entries;
    QString current;
    for (int i = 0; i < menuNode->childCount(); ++i) {
        QAccessibleInterface *entry = menuNode->child(i);
        if (entry->role() == QAccessible::Separator)
            continue;
        QCOMPARE(entry->role(), QAccessible::MenuItem);
        const QString name = entry->text(QAccessible::Name);
        entries << name + (entry->state().disabled ? QStringLiteral(" (off)") : QString());
        if (entry->state().focused)
            current = name;
    }
    QCOMPARE(entries,
             (QStringList{"GALLERY (off)", "Music (off)", "Photos (off)", "Videos (off)", "AGENDA (off)",
                          "Assistant (off)", "SETTINGS (off)", "Box status (off)", "App Lock",
                          "Forget microphone permission (off)", "Reload", "Switch server", "Forget this server"}));
    QCOMPARE(current, QStringLiteral("App Lock"));

    // A look at the menu reached this way (a window of its own: grab the screen).
    QTest::qWait(200); // the popup's first frame
    const QRect area = f.window.frameGeometry().united(f.bar->menu()->geometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("top-bar-menu-keyboard.png")));

    // Closed, it leaves the tree again.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!f.bar->menu()->isVisible());
    QVERIFY(!findAccessible(qApp, QAccessible::PopupMenu, QStringLiteral("Menu")));
}

QTEST_MAIN(TestTopBar)
#include "test_top_bar.moc"

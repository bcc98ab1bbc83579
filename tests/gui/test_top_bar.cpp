#include "screens/web/LatencyPill.h"
#include "screens/web/TopBar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

class TestTopBar : public QObject {
    Q_OBJECT
private slots:
    void latencyLooks_data();
    void latencyLooks();
    void expandsAndCollapses();
    void menuKeepsItOpenAndChoosingCollapsesFirst();
    void menuOrder();
    void namesAreText();
};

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
    QVERIFY(bar->collapseTimer().isActive());
    QCOMPARE(bar->collapseTimer().interval(), int(TopBar::kCollapseAfter.count()));

    // The 5 s pass (the test shortens the running timer): collapsed.
    bar->collapseTimer().start(1);
    QTRY_VERIFY(!bar->isExpanded());
    QTRY_COMPARE(bar->height(), TopBar::kCollapsedHeight);

    // A second expansion starts the 5 s again; a tap on the expanded bar collapses it.
    bar->expand();
    bar->collapseTimer().stop();
    bar->expand();
    QVERIFY(bar->collapseTimer().isActive());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(450, 40));
    QVERIFY(!bar->isExpanded());
    QVERIFY(!bar->collapseTimer().isActive());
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
    QVERIFY(!bar->collapseTimer().isActive()); // stays expanded while the menu is open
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

QTEST_MAIN(TestTopBar)
#include "test_top_bar.moc"

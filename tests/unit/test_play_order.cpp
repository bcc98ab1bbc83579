#include "PlayOrder.h"

#include <QTest>

#include <algorithm>

using platform::PlayOrder;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

QList<int> sorted(QList<int> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

QList<int> identity(int count)
{
    QList<int> items;
    for (int i = 0; i < count; ++i)
        items.append(i);
    return items;
}

} // namespace

// The order a playlist plays in: its own or shuffled from the current item, with nothing beyond either
// end (repeat is off).
class TestPlayOrder : public QObject {
    Q_OBJECT
private slots:
    void stepsStopAtTheEnds_data();
    void stepsStopAtTheEnds();
    void shuffledOrderStartsAtTheCurrentItemAndHoldsEveryItemOnce_data();
    void shuffledOrderStartsAtTheCurrentItemAndHoldsEveryItemOnce();
    void shuffleOffKeepsTheCurrentItem();
    void jumpInAShuffledOrderStartsANewTourThere();
    void shuffledOrdersDiffer();
};

void TestPlayOrder::stepsStopAtTheEnds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<std::optional<int>>("current");
    QTest::addColumn<std::optional<int>>("next");
    QTest::addColumn<std::optional<int>>("previous");
    QTest::newRow("empty") << 0 << 0 << false << std::optional<int>() << std::optional<int>() << std::optional<int>();
    QTest::newRow("one item") << 1 << 0 << false << std::optional(0) << std::optional<int>() << std::optional<int>();
    QTest::newRow("first of three") << 3 << 0 << false << std::optional(0) << std::optional(1) << std::optional<int>();
    QTest::newRow("last of three") << 3 << 2 << false << std::optional(2) << std::optional<int>() << std::optional(1);
    QTest::newRow("start past the end is the last")
        << 3 << 9 << false << std::optional(2) << std::optional<int>() << std::optional(1);
    QTest::newRow("start before the first is the first")
        << 3 << -4 << false << std::optional(0) << std::optional(1) << std::optional<int>();
    QTest::newRow("shuffled: nothing before the start")
        << 3 << 1 << true << std::optional(1) << std::optional<int>(-1) << std::optional<int>();
}

void TestPlayOrder::stepsStopAtTheEnds()
{
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(bool, shuffled);
    QFETCH(std::optional<int>, current);
    QFETCH(std::optional<int>, next);
    QFETCH(std::optional<int>, previous);
    PlayOrder order;
    order.reset(count, start, shuffled);
    QCOMPARE(order.current(), current);
    QCOMPARE(order.previous(), previous);
    // -1: some other item, which one is the shuffle's choice.
    if (next == -1)
        QVERIFY(order.next() && *order.next() != *current);
    else
        QCOMPARE(order.next(), next);
    QCOMPARE(order.stepBack(), previous.has_value());
    if (!previous)
        QCOMPARE(order.current(), current);
    order.reset(count, start, shuffled);
    QCOMPARE(order.stepForward(), next.has_value());
    if (!next)
        QCOMPARE(order.current(), current);
}

void TestPlayOrder::shuffledOrderStartsAtTheCurrentItemAndHoldsEveryItemOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::newRow("two from the second") << 2 << 1;
    QTest::newRow("five from the middle") << 5 << 2;
    QTest::newRow("twelve from the last") << 12 << 11;
}

void TestPlayOrder::shuffledOrderStartsAtTheCurrentItemAndHoldsEveryItemOnce()
{
    QFETCH(int, count);
    QFETCH(int, start);
    PlayOrder order;
    order.reset(count, start, false);
    order.setShuffled(true);
    QCOMPARE(order.items().first(), start);
    QCOMPARE(order.current(), std::optional(start));
    QCOMPARE(sorted(order.items()), identity(count));
    // Walking it visits each item once and ends.
    QList<int> visited{*order.current()};
    while (order.stepForward())
        visited.append(*order.current());
    QCOMPARE(visited, order.items());
    QVERIFY(!order.next());
}

void TestPlayOrder::shuffleOffKeepsTheCurrentItem()
{
    PlayOrder order;
    order.reset(6, 0, true);
    order.stepForward();
    order.stepForward();
    const int current = *order.current();
    order.setShuffled(false);
    QCOMPARE(order.items(), identity(6));
    QCOMPARE(order.current(), std::optional(current));
    QCOMPARE(order.next(), current + 1 < 6 ? std::optional(current + 1) : std::nullopt);
}

void TestPlayOrder::jumpInAShuffledOrderStartsANewTourThere()
{
    PlayOrder order;
    order.reset(8, 0, true);
    QVERIFY(order.jumpTo(5));
    QCOMPARE(order.items().first(), 5);
    QCOMPARE(order.current(), std::optional(5));
    QVERIFY(!order.previous());
    QCOMPARE(sorted(order.items()), identity(8));
    QVERIFY(!order.jumpTo(8));
    QVERIFY(!order.jumpTo(-1));
    QCOMPARE(order.current(), std::optional(5));
}

void TestPlayOrder::shuffledOrdersDiffer()
{
    // 20 items: two equal shuffles by chance are 1 in 19!; all of 10 equal to the playlist's, never.
    PlayOrder order;
    QList<QList<int>> seen;
    for (int i = 0; i < 10; ++i) {
        order.reset(20, 0, true);
        seen.append(order.items());
    }
    QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QList<int> &items) { return items != identity(20); }));
    QVERIFY(std::any_of(seen.begin(), seen.end(), [&](const QList<int> &items) { return items != seen.first(); }));
}

QTEST_APPLESS_MAIN(TestPlayOrder)
#include "test_play_order.moc"

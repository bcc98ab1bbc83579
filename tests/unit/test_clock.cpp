#include "services/Clock.h"
#include "services/ManualClock.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// The manual clock is what every timing rule is tested with, so its own rules are tested here: timers
// fall due in order, each sees its own time, and nothing fires before it is due.
class TestClock : public QObject {
    Q_OBJECT
private slots:
    void timersFireInDueOrderAtTheirOwnTime();
    void periodicTimerFiresOncePerIntervalAndStops();
    void timerRestartedInsideItsHandlerFiresAgainLater();
    void sleepResumesOnlyWhenTimeHasPassed();
    void localTimeIsInTheChosenZone();
    void installedClockIsTheProgramsAndSystemClockIsBack();
    void timerOutlivingItsClockStaysSilent();
};

void TestClock::timersFireInDueOrderAtTheirOwnTime()
{
    ManualClock clock(1'000'000);
    QList<std::pair<QString, qint64>> fired;
    std::unique_ptr<ClockTimer> late(clock.newTimer());
    std::unique_ptr<ClockTimer> early(clock.newTimer());
    late->setSingleShot(true);
    early->setSingleShot(true);
    connect(late.get(), &ClockTimer::timeout, this, [&] { fired.append({"late", clock.monotonic().count()}); });
    connect(early.get(), &ClockTimer::timeout, this, [&] { fired.append({"early", clock.epochMs()}); });
    late->start(700ms);
    early->start(300ms);

    clock.advance(299ms);
    QVERIFY(fired.isEmpty());
    QCOMPARE(clock.nextDue(), std::optional(1ms));
    clock.advance(1000ms);
    const QList<std::pair<QString, qint64>> expected{{"early", 1'000'300}, {"late", 700}};
    QCOMPARE(fired, expected);
    QCOMPARE(clock.monotonic(), 1299ms);
    QCOMPARE(clock.epochMs(), 1'001'299);
    QCOMPARE(clock.activeTimerCount(), 0);
}

void TestClock::periodicTimerFiresOncePerIntervalAndStops()
{
    ManualClock clock;
    std::unique_ptr<ClockTimer> timer(clock.newTimer());
    int ticks = 0;
    connect(timer.get(), &ClockTimer::timeout, this, [&] { ++ticks; });
    timer->start(3000ms);
    clock.advance(9999ms);
    QCOMPARE(ticks, 3);
    QVERIFY(timer->isActive());
    timer->stop();
    clock.advance(60'000ms);
    QCOMPARE(ticks, 3);
}

void TestClock::timerRestartedInsideItsHandlerFiresAgainLater()
{
    // A watchdog that is fed from its own handler (as a stall limit restarted on progress) keeps
    // counting from the moment it was restarted.
    ManualClock clock;
    std::unique_ptr<ClockTimer> timer(clock.newTimer());
    timer->setSingleShot(true);
    QList<qint64> at;
    connect(timer.get(), &ClockTimer::timeout, this, [&] {
        at.append(clock.monotonic().count());
        if (at.size() < 3)
            timer->start(500ms);
    });
    timer->start(100ms);
    clock.advance(10'000ms);
    QCOMPARE(at, (QList<qint64>{100, 600, 1100}));
}

void TestClock::sleepResumesOnlyWhenTimeHasPassed()
{
    ManualClock clock;
    bool resumed = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock.sleep(60'000ms);
        resumed = true;
    };
    QCoro::Task<> task = sleeper();
    clock.advance(59'999ms);
    QCoreApplication::processEvents();
    QVERIFY(!resumed);
    clock.advance(1ms);
    QTRY_VERIFY(resumed);
}

void TestClock::localTimeIsInTheChosenZone()
{
    // 2026-03-29 00:30 UTC is 01:30 in Berlin before the change to summer time, and 03:30 an hour later.
    ManualClock clock(QDateTime(QDate(2026, 3, 29), QTime(0, 30), QTimeZone::utc()).toMSecsSinceEpoch(),
                      QTimeZone("Europe/Berlin"));
    QCOMPARE(clock.localNow().time(), QTime(1, 30));
    clock.advance(3'600'000ms);
    QCOMPARE(clock.localNow().time(), QTime(3, 30));
    QCOMPARE(clock.localNow().date(), QDate(2026, 3, 29));
}

void TestClock::installedClockIsTheProgramsAndSystemClockIsBack()
{
    ManualClock clock(42);
    appclock::install(&clock);
    QCOMPARE(appclock::clock().epochMs(), 42);
    appclock::install(nullptr);
    QVERIFY(qAbs(appclock::clock().epochMs() - QDateTime::currentMSecsSinceEpoch()) < 60'000);

    // The system clock's timers are real: a short single shot fires on the event loop.
    std::unique_ptr<ClockTimer> timer = appclock::clock().startSingleShot(1ms);
    bool fired = false;
    connect(timer.get(), &ClockTimer::timeout, this, [&] { fired = true; });
    QTRY_VERIFY(fired);
    QVERIFY(!timer->isActive());
}

void TestClock::timerOutlivingItsClockStaysSilent()
{
    auto clock = std::make_unique<ManualClock>();
    std::unique_ptr<ClockTimer> timer(clock->newTimer());
    timer->start(10ms);
    clock.reset();
    QVERIFY(!timer->isActive());
    timer->start(10ms); // harmless
    QVERIFY(!timer->isActive());
}

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"

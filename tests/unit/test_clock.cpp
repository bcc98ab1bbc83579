#include "services/Clock.h"
#include "services/ManualClock.h"
#include "services/SignalOrLimit.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
// Something that may send a signal (a reply, a job).
class Sender : public QObject {
    Q_OBJECT
signals:
    void done(int code);
};
} // namespace

// The manual clock is what every timing rule is tested with, so its own rules are tested here: timers
// fall due in order, each sees its own time, and nothing fires before it is due.
class TestClock : public QObject {
    Q_OBJECT
private slots:
    void timersFireInDueOrderAtTheirOwnTime();
    void periodicTimerFiresOncePerIntervalAndStops();
    void timerRestartedInsideItsHandlerFiresAgainLater();
    void sleepResumesOnlyWhenTimeHasPassed();
    void advanceInsideAHandlerNeverGoesBack();
    void localTimeIsInTheChosenZone();
    void installedClockIsTheProgramsAndSystemClockIsBack();
    void timerOutlivingItsClockStaysSilent();
    void signalOrLimit_data();
    void signalOrLimit();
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
    // Not inside the timer: on the next turn of the event loop.
    QVERIFY(!resumed);
    QCoreApplication::processEvents();
    QVERIFY(resumed);
}

void TestClock::advanceInsideAHandlerNeverGoesBack()
{
    // A handler that costs time (a test's frame that takes 50 ms) moves the clock on from inside the
    // step that fired it, past where that step goes: the step ends there, and never brings time back.
    ManualClock clock(1'000'000);
    std::unique_ptr<ClockTimer> costly(clock.newTimer());
    std::unique_ptr<ClockTimer> meanwhile(clock.newTimer());
    costly->setSingleShot(true);
    meanwhile->setSingleShot(true);
    QList<std::pair<QString, qint64>> fired;
    connect(costly.get(), &ClockTimer::timeout, this, [&] {
        fired.append({"costly", clock.monotonic().count()});
        clock.advance(50ms);
    });
    connect(meanwhile.get(), &ClockTimer::timeout, this, [&] {
        fired.append({"meanwhile", clock.monotonic().count()});
    });
    costly->start(100ms);
    meanwhile->start(130ms);

    clock.advance(120ms);
    const QList<std::pair<QString, qint64>> expected{{"costly", 100}, {"meanwhile", 130}};
    QCOMPARE(fired, expected);
    QCOMPARE(clock.monotonic(), 150ms);
    QCOMPARE(clock.epochMs(), 1'000'150);
    clock.advance(10ms);
    QCOMPARE(clock.monotonic(), 160ms);
    QCOMPARE(clock.epochMs(), 1'000'160);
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

void TestClock::signalOrLimit_data()
{
    QTest::addColumn<QString>("event"); // "signal", "destroy", "none"
    QTest::addColumn<int>("eventAtMs"); // on the clock; -1: before the wait began
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<int>("decidedAtMs");
    // The limit is 500 ms.
    QTest::newRow("signal before the limit") << "signal" << 300 << true << 300;
    QTest::newRow("signal after the limit") << "signal" << 900 << false << 500;
    QTest::newRow("no signal at all") << "none" << 0 << false << 500;
    QTest::newRow("sender gone before sending") << "destroy" << 200 << false << 200;
    // A job that ends inside its own start(), between making the wait and awaiting it.
    QTest::newRow("signal before the wait began") << "signal" << -1 << true << 0;
}

void TestClock::signalOrLimit()
{
    QFETCH(QString, event);
    QFETCH(int, eventAtMs);
    QFETCH(bool, signalled);
    QFETCH(int, decidedAtMs);
    ManualClock clock;
    auto sender = std::make_unique<Sender>();
    auto act = [&] {
        if (event == "signal")
            emit sender->done(7);
        else if (event == "destroy")
            sender.reset();
    };
    std::unique_ptr<ClockTimer> trigger = clock.startSingleShot(std::chrono::milliseconds(std::max(eventAtMs, 0)));
    if (eventAtMs >= 0)
        connect(trigger.get(), &ClockTimer::timeout, this, act);
    else
        trigger->stop();

    std::optional<bool> result;
    qint64 resumedAtMs = -1;
    auto waiter = [&]() -> QCoro::Task<> {
        SignalOrLimit wait(sender.get(), &Sender::done, 500ms, clock);
        if (eventAtMs < 0)
            act();
        result = co_await wait;
        resumedAtMs = clock.monotonic().count();
    };
    QCoro::Task<> task = waiter();
    if (decidedAtMs == 0) {
        QCOMPARE(result, std::optional(signalled));
        return;
    }

    clock.advance(std::chrono::milliseconds(decidedAtMs - 1));
    QCoreApplication::processEvents();
    QVERIFY(!result);
    clock.advance(1ms);
    // Never resumed inside the signal or the timer that decided: on the next turn of the event loop.
    QVERIFY(!result);
    QCoreApplication::processEvents();
    QCOMPARE(result, std::optional(signalled));
    QCOMPARE(resumedAtMs, decidedAtMs);
    // The limit's timer does not outlive the wait.
    clock.advance(1000ms);
    QCOMPARE(clock.activeTimerCount(), 0);
}

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"

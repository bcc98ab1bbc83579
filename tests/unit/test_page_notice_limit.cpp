// How many notifications a page may raise, on a clock the test moves by hand.
#include "services/ManualClock.h"
#include "services/web/bridge/PageNoticeLimit.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// One step of a page's notices: time moves on by waitMs, then the page asks tries times.
struct Step {
    int waitMs;
    int tries;
    int passed;
};
} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestPageNoticeLimit : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void burstThenOneASecond_data();
    void burstThenOneASecond();
    void droppedOnesAreReportedOncePerBurst();
};

void TestPageNoticeLimit::cleanup()
{
    appclock::install(nullptr);
}

void TestPageNoticeLimit::burstThenOneASecond_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::newRow("5 at once pass, the 6th not, one more after a second")
        << QList<Step>{{0, 6, 5}, {1000, 2, 1}, {0, 1, 0}};
    QTest::newRow("not a moment before the second is over") << QList<Step>{{0, 5, 5}, {999, 1, 0}, {1, 1, 1}};
    QTest::newRow("a flood gets one a second, whatever it asks")
        << QList<Step>{{0, 100, 5}, {1000, 100, 1}, {1000, 100, 1}, {3000, 100, 3}};
    QTest::newRow("a long quiet earns the burst back, no more") << QList<Step>{{0, 5, 5}, {60000, 10, 5}};
    QTest::newRow("part of a second already waited counts")
        << QList<Step>{{0, 5, 5}, {1500, 1, 1}, {500, 1, 1}, {0, 1, 0}};
    QTest::newRow("a quiet page is never held back") << QList<Step>{{0, 1, 1}, {1000, 1, 1}, {5000, 5, 5}};
}

void TestPageNoticeLimit::burstThenOneASecond()
{
    QFETCH(QList<Step>, steps);
    ManualClock clock;
    appclock::install(&clock);
    PageNoticeLimit limit;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        clock.advance(std::chrono::milliseconds(step.waitMs));
        int passed = 0;
        for (int n = 0; n < step.tries; ++n)
            passed += limit.take();
        QVERIFY2(passed == step.passed,
                 qPrintable(QStringLiteral("step %1: %2 passed, %3 expected").arg(i).arg(passed).arg(step.passed)));
    }
}

// The dropped ones are counted and reported in one line once the page has been quiet for a second,
// not one line each.
void TestPageNoticeLimit::droppedOnesAreReportedOncePerBurst()
{
    ManualClock clock;
    appclock::install(&clock);
    PageNoticeLimit limit;
    for (int n = 0; n < 12; ++n)
        limit.take();
    QCOMPARE(limit.droppedUnreported(), 7);
    // Still dropping: the burst goes on, nothing is reported yet.
    clock.advance(500ms);
    QVERIFY(!limit.take());
    QCOMPARE(limit.droppedUnreported(), 8);
    clock.advance(999ms);
    QCOMPARE(limit.droppedUnreported(), 8);
    clock.advance(1ms);
    QCOMPARE(limit.droppedUnreported(), 0);
    QCOMPARE(clock.activeTimerCount(), 0);
}

QTEST_GUILESS_MAIN(TestPageNoticeLimit)
#include "test_page_notice_limit.moc"

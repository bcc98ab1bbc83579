#include <QTest>

// moc reads no further: the standard library's coroutine and concept headers are beyond its parser.
#ifndef Q_MOC_RUN
#include "services/LaterResult.h"
#include "services/ResourceText.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <stdexcept>
#endif

// The one awaiter for answers that come from callbacks: the code that sets a result finishes before
// any waiter runs, and a waiter that is gone is never resumed.
class TestLaterResult : public QObject {
    Q_OBJECT
private slots:
    void waitersResumeAfterTheSetterFinishes();
    void firstValueCountsAndLateWaiterGetsItAtOnce();
    void destroyedWaiterIsNotResumed();
    void wakeupComesOncePerNotifyAndIsKeptUntilAwaited();
    void missingResourceFailsLoudly();
};

void TestLaterResult::waitersResumeAfterTheSetterFinishes()
{
    later::Result<int> result;
    QList<QString> order;
    auto waiter = [&](QString name) -> QCoro::Task<> {
        const int value = co_await result;
        order << QStringLiteral("%1 got %2").arg(name).arg(value);
    };
    QCoro::Task<> first = waiter(QStringLiteral("a"));
    QCoro::Task<> second = waiter(QStringLiteral("b"));
    QVERIFY(result.set(7));
    order << QStringLiteral("setter done");
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QList<QString>{"setter done", "a got 7", "b got 7"}));
}

void TestLaterResult::firstValueCountsAndLateWaiterGetsItAtOnce()
{
    later::Result<QString> result;
    QVERIFY(result.set(QStringLiteral("first")));
    QVERIFY(!result.set(QStringLiteral("second")));
    std::optional<QString> got;
    auto waiter = [&]() -> QCoro::Task<> { got = co_await result; };
    QCoro::Task<> task = waiter();
    QCOMPARE(got, std::optional<QString>(QStringLiteral("first"))); // at once: no turn of the event loop needed
}

namespace {
// A coroutine the test destroys by hand while it waits (QCoro's tasks never end a waiting frame).
struct HandOwned {
    struct promise_type {
        HandOwned get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};
} // namespace

void TestLaterResult::destroyedWaiterIsNotResumed()
{
    later::Result<int> result;
    bool resumed = false;
    auto waiter = [&]() -> HandOwned {
        co_await result;
        resumed = true;
    };
    HandOwned frame = waiter();
    result.set(1); // the resume is queued...
    frame.handle.destroy(); // ...and the frame goes before the event loop runs it
    later::Result<int> marker;
    bool markerSeen = false;
    auto markerWaiter = [&]() -> QCoro::Task<> {
        co_await marker;
        markerSeen = true;
    };
    QCoro::Task<> markerTask = markerWaiter();
    marker.set(2); // queued after the first resume
    QTRY_VERIFY(markerSeen);
    QVERIFY(!resumed);
}

void TestLaterResult::wakeupComesOncePerNotifyAndIsKeptUntilAwaited()
{
    later::Wakeup wakeup;
    int rounds = 0;
    bool stop = false;
    auto loop = [&]() -> QCoro::Task<> {
        while (!stop) {
            co_await wakeup;
            ++rounds;
        }
    };
    wakeup.notify(); // before anyone waits: the first co_await returns at once
    QCoro::Task<> task = loop();
    QCOMPARE(rounds, 1);
    wakeup.notify();
    QCOMPARE(rounds, 1); // not inside notify()
    QTRY_COMPARE(rounds, 2);
    stop = true;
    wakeup.notify();
    QTRY_COMPARE(rounds, 3);
}

void TestLaterResult::missingResourceFailsLoudly()
{
    QVERIFY_THROWS_EXCEPTION(std::logic_error, resourceText(QStringLiteral(":/no/such/script.js")));
}

QTEST_GUILESS_MAIN(TestLaterResult)
#include "test_later_result.moc"

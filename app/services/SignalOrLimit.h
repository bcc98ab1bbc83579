#pragma once

#include "Clock.h"
#include "LaterResult.h"

#include <QObject>

#include <chrono>
#include <memory>

// Waits for a signal, at most a time limit on the program's clock: co_await gives true when the
// signal came first, false when the limit passed first or the sender was destroyed before sending.
// Listening starts when the object is made, so a signal sent before the co_await (a job that ends
// inside its own start()) is not missed. The waiter resumes on a later turn of the event loop, never
// inside the signal or the timer that decided, so it may delete the sender right away.
//
//     SignalOrLimit done(job, &Job::finished, limit);
//     job->start();
//     const bool finished = co_await done;
class SignalOrLimit {
public:
    template <typename Sender, typename Signal>
    SignalOrLimit(Sender *sender, Signal signal, std::chrono::milliseconds limit, Clock &clock = appclock::clock())
        : SignalOrLimit(limit, clock)
    {
        QObject::connect(sender, signal, &m_context, [this] { finish(true); });
        QObject::connect(sender, &QObject::destroyed, &m_context, [this] { finish(false); });
    }
    // No signal: the wait ends at the limit (a sleep).
    SignalOrLimit(std::chrono::milliseconds limit, Clock &clock)
        : m_timer(clock.startSingleShot(limit))
    {
        QObject::connect(m_timer.get(), &ClockTimer::timeout, &m_context, [this] { finish(false); });
    }
    SignalOrLimit(const SignalOrLimit &) = delete;
    SignalOrLimit &operator=(const SignalOrLimit &) = delete;

    auto operator co_await() const { return m_outcome.operator co_await(); }

    // Decided already (the signal came, the limit passed or the sender went).
    bool decided() const { return m_outcome.isSet(); }

private:
    void finish(bool signalled)
    {
        m_outcome.set(signalled);
        m_timer->stop();
    }

    later::Result<bool> m_outcome;
    std::unique_ptr<ClockTimer> m_timer;
    // Receives the signals; destroyed first, so none reaches a half-destroyed waiter.
    QObject m_context;
};

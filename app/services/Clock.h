#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <QCoroTask>

#include <chrono>
#include <memory>

// The program's one source of time: wall time, the local date and time, monotonic time, and timers.
// Everything with a timing rule (a limit, a delay, a period) takes its time from here, so a test
// installs a ManualClock and moves time on by hand instead of waiting real seconds.

// A timer made by a clock: single-shot or periodic, restarted by start(), silent once stopped or
// destroyed. Like QTimer, it fires on the thread that owns it.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // (Re)starts the timer: it fires after interval, and every interval after that unless single-shot.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

private:
    bool m_singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Wall time in milliseconds since the Unix epoch.
    virtual qint64 epochMs() const = 0;
    // The zone local times are given in (the system's own on the real clock).
    virtual QTimeZone timeZone() const = 0;
    // Time that never jumps: for durations and limits.
    virtual std::chrono::milliseconds monotonic() const = 0;
    // A new stopped timer; parent owns it when given.
    virtual ClockTimer *newTimer(QObject *parent = nullptr) = 0;

    // The local date and time now, in timeZone().
    QDateTime localNow() const;
    // A single-shot timer, started; the caller owns it (a unique_ptr stops it on every path).
    std::unique_ptr<ClockTimer> startSingleShot(std::chrono::milliseconds interval);
    // Resumes after interval has passed on this clock, on the next turn of the event loop.
    QCoro::Task<> sleep(std::chrono::milliseconds interval);
};

namespace appclock {

// The program's clock: the system's, unless a test installed its own.
Clock &clock();

// Installs a clock for the whole program (tests); nullptr goes back to the system's. The clock must
// outlive its use; timers already made keep the clock that made them.
void install(Clock *clock);

} // namespace appclock

// The system's clock: QDateTime, std::chrono::steady_clock and QTimer.
class SystemClock final : public Clock {
public:
    qint64 epochMs() const override;
    QTimeZone timeZone() const override;
    std::chrono::milliseconds monotonic() const override;
    ClockTimer *newTimer(QObject *parent = nullptr) override;
};

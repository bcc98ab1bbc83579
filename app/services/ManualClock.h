#pragma once

#include "Clock.h"

#include <QList>
#include <QPointer>

// A clock that moves only when told: tests install it with appclock::install() and call advance().
// Timers fire inside advance(), in the order they fall due, each seeing the time it was due at.
class ManualClock final : public Clock {
public:
    // Starts at epochMs (wall time) in zone, with monotonic time at zero.
    explicit ManualClock(qint64 epochMs = 1'750'000'000'000, QTimeZone zone = QTimeZone::utc());
    ~ManualClock() override;

    qint64 epochMs() const override { return m_epochMs; }
    QTimeZone timeZone() const override { return m_zone; }
    std::chrono::milliseconds monotonic() const override { return m_monotonic; }
    ClockTimer *newTimer(QObject *parent = nullptr) override;

    // Moves wall and monotonic time on by step, firing every timer that falls due meanwhile. A timer's
    // handler may advance the clock too; time then ends where the further of the two took it.
    void advance(std::chrono::milliseconds step);
    // Sets the wall time alone (as when the system's clock is changed); timers are not affected.
    void setEpochMs(qint64 epochMs) { m_epochMs = epochMs; }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    // Timers made by this clock that are running now.
    int activeTimerCount() const;
    // When the next running timer falls due, from now; nullopt when none runs.
    std::optional<std::chrono::milliseconds> nextDue() const;

private:
    class Timer;
    friend class Timer;

    // Moves wall and monotonic time on to monotonic, never back.
    void moveTo(std::chrono::milliseconds monotonic);

    qint64 m_epochMs;
    QTimeZone m_zone;
    std::chrono::milliseconds m_monotonic{0};
    QList<Timer *> m_timers;
};

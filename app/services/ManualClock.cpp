#include "ManualClock.h"

#include <algorithm>

class ManualClock::Timer final : public ClockTimer {
public:
    Timer(ManualClock *clock, QObject *parent)
        : ClockTimer(parent)
        , m_clock(clock)
    {
        m_clock->m_timers.append(this);
    }
    ~Timer() override
    {
        if (m_clock)
            m_clock->m_timers.removeOne(this);
    }

    void start(std::chrono::milliseconds interval) override
    {
        m_interval = std::max(interval, std::chrono::milliseconds(0));
        m_due = m_clock ? m_clock->m_monotonic + m_interval : m_interval;
        m_active = m_clock != nullptr;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // The clock went before its timer.
    void detach()
    {
        m_clock = nullptr;
        m_active = false;
    }

    std::chrono::milliseconds due() const { return m_due; }

    void fire()
    {
        if (isSingleShot())
            m_active = false;
        else
            m_due += std::max(m_interval, std::chrono::milliseconds(1));
        emit timeout();
    }

private:
    ManualClock *m_clock;
    std::chrono::milliseconds m_interval{0};
    std::chrono::milliseconds m_due{0};
    bool m_active = false;
};

ManualClock::ManualClock(qint64 epochMs, QTimeZone zone)
    : m_epochMs(epochMs)
    , m_zone(std::move(zone))
{
}

ManualClock::~ManualClock()
{
    for (Timer *timer : std::as_const(m_timers))
        timer->detach();
}

ClockTimer *ManualClock::newTimer(QObject *parent)
{
    return new Timer(this, parent);
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    const std::chrono::milliseconds target = m_monotonic + std::max(step, std::chrono::milliseconds(0));
    for (;;) {
        // The earliest running timer due by the target; a handler may start, stop or delete timers,
        // so the list is searched afresh each round.
        Timer *next = nullptr;
        for (Timer *timer : std::as_const(m_timers)) {
            if (timer->isActive() && timer->due() <= target && (!next || timer->due() < next->due()))
                next = timer;
        }
        if (!next)
            break;
        moveTo(next->due());
        next->fire();
    }
    moveTo(target);
}

void ManualClock::moveTo(std::chrono::milliseconds monotonic)
{
    // A handler may have moved the clock on itself, past where this step goes (a frame that costs time,
    // in a test): time never goes back.
    if (monotonic <= m_monotonic)
        return;
    m_epochMs += (monotonic - m_monotonic).count();
    m_monotonic = monotonic;
}

int ManualClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer *timer) { return timer->isActive(); }));
}

std::optional<std::chrono::milliseconds> ManualClock::nextDue() const
{
    std::optional<std::chrono::milliseconds> next;
    for (const Timer *timer : m_timers) {
        if (timer->isActive() && (!next || timer->due() - m_monotonic < *next))
            next = timer->due() - m_monotonic;
    }
    return next;
}

/*
 * Supplies the real clock behind the Clock interface, and the switch that lets a test put its own
 * clock in its place. SystemTimer wraps a QTimer and forwards its timeout. The shared helpers
 * (localNow, startSingleShot, sleep) build only on the virtual members, so timers and sleeps
 * follow whichever clock they are called on.
 */
#include "Clock.h"

#include "SignalOrLimit.h"

#include <QTimer>

namespace {

class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject *parent)
        : ClockTimer(parent)
    {
        // Precise timing keeps each interval close to what was asked, instead of letting it be
        // coarsened.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(std::chrono::milliseconds interval) override
    {
        // Single-shot mode is read at each start, so a change to it applies only from the next
        // start.
        m_timer.setSingleShot(isSingleShot());
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

SystemClock &systemClock()
{
    // Made on first use and kept for the life of the program; clock() falls back to it whenever
    // nothing is installed.
    static SystemClock clock;
    return clock;
}

Clock *g_installed = nullptr;

} // namespace

QDateTime Clock::localNow() const
{
    return QDateTime::fromMSecsSinceEpoch(epochMs(), timeZone());
}

std::unique_ptr<ClockTimer> Clock::startSingleShot(std::chrono::milliseconds interval)
{
    std::unique_ptr<ClockTimer> timer(newTimer());
    timer->setSingleShot(true);
    timer->start(interval);
    return timer;
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds interval)
{
    SignalOrLimit passed(interval, *this);
    co_await passed;
}

qint64 SystemClock::epochMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

std::chrono::milliseconds SystemClock::monotonic() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

ClockTimer *SystemClock::newTimer(QObject *parent)
{
    return new SystemTimer(parent);
}

namespace appclock {

Clock &clock()
{
    return g_installed ? *g_installed : systemClock();
}

void install(Clock *clock)
{
    g_installed = clock;
}

} // namespace appclock

#include "StartClock.h"

#include "services/Clock.h"

#ifdef Q_OS_LINUX
#include <QFile>

#include <ctime>
#include <unistd.h>
#endif

namespace startclock {

namespace {
std::optional<std::chrono::milliseconds> &mark()
{
    static std::optional<std::chrono::milliseconds> start;
    return start;
}

// How long ago the kernel started this process: main() runs only after the dynamic linker has loaded
// and relocated every library (the web engine's are large), which takes a noticeable part of the start.
std::chrono::milliseconds ageAtMain()
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.read(4096);
    // The fields after the command name, which is in parentheses and may hold anything.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line, "starttime", in clock ticks after boot; the list starts at field 3.
    constexpr int kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return {};
    bool ok = false;
    const qulonglong startTicks = fields[kStartTimeIndex].toULongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return {};
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    const double startMs = double(startTicks) * 1000.0 / double(ticksPerSecond);
    const auto age = std::chrono::milliseconds(qint64(nowMs - startMs));
    // Anything outside this is not a start-up this clock can speak for.
    constexpr std::chrono::milliseconds kLongestLoad{3000};
    if (age.count() < 0 || age > kLongestLoad)
        return {};
    return age;
#else
    return {};
#endif
}
} // namespace

void markProcessStart()
{
    if (!mark())
        mark() = appclock::clock().monotonic() - ageAtMain();
}

std::optional<std::chrono::milliseconds> processStart()
{
    return mark();
}

} // namespace startclock

/*
 * Reads CPU time from the kernel in three ways: getrusage for the whole process, the thread CPU
 * clock for the calling thread, and /proc stat files for descendant processes and for this
 * process's own threads. Meter::start snapshots the threads, the descendants, the process time and
 * the monotonic clock. stop() reads them all again and subtracts, so a pid or thread id missing
 * from the snapshot counts from zero. Descendant deltas are split by name prefix into engine and
 * others. Thread deltas are summed per name, and the five largest positive ones are formatted.
 */
#include "process_cpu.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace proccpu {

namespace {

// Seconds plus microseconds as fractional seconds, e.g. 2 s and 500000 µs give 2.5.
double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Not affected by changes to the system time, so the window's wall length stays right.
double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Stat {
    qint64 parent = -1;
    Process process;
};

// /proc/PID/stat: "pid (comm) state ppid ... utime stime ..." (utime and stime are fields 14 and 15).
bool readStat(const QString &path, Stat *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The fields used here sit early in the line, so the first 4096 bytes are enough.
    const QByteArray line = file.read(4096);
    // The name may itself hold spaces or parentheses, so its end is the last ')'. Splitting starts
    // two bytes past it, skipping the ')' and the space.
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Fields from the state on: state is [0], ppid [1], utime [11], stime [12].
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // stime is at index 12, so a line with fewer fields is rejected.
    if (fields.size() < 13)
        return false;
    // utime and stime are counted in clock ticks, and this reads ticks per second once. E.g. 250 +
    // 50 ticks at 100 per second give 3.0 s.
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    out->parent = fields[1].toLongLong();
    out->process.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    out->process.seconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / ticks;
    return true;
}

} // namespace

double selfSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::map<qint64, Process> descendants()
{
    std::map<qint64, Stat> all;
    // Only numeric entries are processes; the rest are skipped through `number`.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        Stat stat;
        if (number && readStat(QStringLiteral("/proc/%1/stat").arg(pid), &stat))
            all.emplace(pid, stat);
    }
    const qint64 self = getpid();
    std::map<qint64, Process> out;
    for (const auto &[pid, stat] : all) {
        // Up the line of parents: a descendant meets this process before pid 1.
        qint64 at = stat.parent;
        // The walk ends at pid 1 or 0, at this process, at a parent missing from the snapshot
        // (which sets -1), or after 16 steps. E.g. pid 300 with parent 200, whose parent is this
        // process: `at` goes 200, then self, and 300 is kept.
        for (int depth = 0; at > 1 && at != self && depth < 16; ++depth) {
            const auto up = all.find(at);
            at = up == all.end() ? -1 : up->second.parent;
        }
        // This process is itself in the snapshot and must not count as its own descendant.
        if (at == self && pid != self)
            out.emplace(pid, stat.process);
    }
    return out;
}

std::map<qint64, Process> threads()
{
    std::map<qint64, Process> out;
    const QStringList entries = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        Stat stat;
        if (readStat(QStringLiteral("/proc/self/task/%1/stat").arg(entry), &stat))
            out.emplace(entry.toLongLong(), stat.process);
    }
    return out;
}

void Meter::start()
{
    // The snapshots are taken before the cheap clock readings, in the same order stop() reads them
    // back.
    m_threadsBefore = threads();
    m_before = descendants();
    m_client = selfSeconds();
    m_wall = monotonicSeconds();
}

Usage Meter::stop() const
{
    Usage usage;
    usage.client = selfSeconds() - m_client;
    usage.wallSeconds = monotonicSeconds() - m_wall;
    for (const auto &[pid, process] : descendants()) {
        const auto before = m_before.find(pid);
        // A pid that was absent at start() counts its whole lifetime.
        const double spent = process.seconds - (before == m_before.end() ? 0.0 : before->second.seconds);
        if (process.name.startsWith(QLatin1String("QtWebEngine"))) {
            usage.engine += spent;
            ++usage.engineProcesses;
        } else {
            usage.others += spent;
        }
    }
    std::map<QString, double> byName;
    for (const auto &[tid, thread] : threads()) {
        const auto before = m_threadsBefore.find(tid);
        // Threads sharing a name are summed into one entry.
        byName[thread.name] += thread.seconds - (before == m_threadsBefore.end() ? 0.0 : before->second.seconds);
    }
    std::vector<std::pair<double, QString>> spent;
    for (const auto &[name, seconds] : byName)
        spent.emplace_back(seconds, name);
    std::sort(spent.begin(), spent.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList busiest;
    // The list is sorted most first, so this keeps at most the five busiest, and only those above
    // zero.
    for (size_t i = 0; i < spent.size() && i < 5 && spent[i].first > 0; ++i)
        busiest << QStringLiteral("%1 %2 s").arg(spent[i].second).arg(spent[i].first, 0, 'f', 2);
    usage.busiestThreads = busiest.join(QStringLiteral(", "));
    return usage;
}

} // namespace proccpu

#pragma once

#include <QString>

#include <map>

// CPU time of this process and of the processes it started, read from the kernel: getrusage for the
// client, /proc/PID/stat for its descendants (the web engine's zygote, renderer and GPU processes, and
// anything else it runs).
namespace proccpu {

// User plus system time of the whole client process (every thread), in seconds.
double selfSeconds();
// This thread's CPU time, in seconds (CLOCK_THREAD_CPUTIME_ID).
double threadSeconds();

struct Process {
    QString name; // the kernel's short name (comm), e.g. "QtWebEngineProc"
    double seconds = 0; // utime + stime
};
// Every live descendant of this process, by pid.
std::map<qint64, Process> descendants();

// The client's own threads, by thread id (their names are the kernel's, e.g. "Chrome_IOThread").
std::map<qint64, Process> threads();

// What a window of time cost, in CPU seconds.
struct Usage {
    double client = 0;
    double engine = 0; // descendants named QtWebEngineProc*
    double others = 0; // every other descendant (the devbox, which the benchmark starts)
    int engineProcesses = 0;
    double wallSeconds = 0;
    // The client's threads that spent the most, "name seconds", the most first.
    QString busiestThreads;
};

// Reads everything at start() and again at stop(). A descendant that started in between counts from
// zero; one that ended in between is lost (the window says how many were seen at each end).
class Meter {
public:
    void start();
    Usage stop() const;

private:
    double m_client = 0;
    double m_wall = 0;
    std::map<qint64, Process> m_before;
    std::map<qint64, Process> m_threadsBefore;
};

} // namespace proccpu

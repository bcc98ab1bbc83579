/*
 * Reads processes' resident memory from Linux /proc. Single readings of VmRSS and VmHWM parse
 * /proc/PID/status, and resetPeak() writes into clear_refs. RssSampler polls statm on a thread of
 * its own: it starts in the constructor and keeps a maximum per process until stop() joins the
 * thread. The destructor calls stop(), so the thread ends before the object does. Readings that
 * fail come back as -1.
 */
#include "process_memory.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace procmem {

namespace {

QString procPath(qint64 pid, const char *name)
{
    return pid == 0 ? QStringLiteral("/proc/self/%1").arg(QLatin1StringView(name))
                    : QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(name));
}

// One "Name:   123 kB" line of /proc/PID/status, in bytes.
qint64 statusField(qint64 pid, QByteArrayView field)
{
    QFile file(procPath(pid, "status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // For field VmRSS, the line "VmRSS:    51200 kB" passes, while "VmRSSx: …" fails the colon
        // check.
        if (!line.startsWith(field) || line.size() <= field.size() || line.at(field.size()) != ':')
            continue;
        const QByteArray value = line.mid(field.size() + 1).trimmed();
        const qsizetype space = value.indexOf(' ');
        // "51200 kB" gives 51200 × 1024 = 52428800 bytes. A value with no unit after it is still
        // read whole.
        return value.left(space < 0 ? value.size() : space).toLongLong() * 1024;
    }
    return -1;
}

// statm's second field (resident pages): the cheapest way to read it many times a second.
qint64 statmResident(int fd, qint64 pageBytes)
{
    char buffer[128];
    // pread at offset 0 reads the file from its start every time, without reopening or seeking.
    // One byte is held back for the terminator.
    const ssize_t read = pread(fd, buffer, sizeof(buffer) - 1, 0);
    if (read <= 0)
        return -1;
    buffer[read] = '\0';
    const char *p = buffer;
    // Skips the first field, the total size. strtoll then skips the space and reads the resident
    // pages: "12000 3000 …" with 4096-byte pages gives 12288000.
    while (*p && *p != ' ')
        ++p;
    return std::strtoll(p, nullptr, 10) * pageBytes;
}

} // namespace

qint64 residentBytes(qint64 pid)
{
    return statusField(pid, "VmRSS");
}

qint64 peakResidentBytes(qint64 pid)
{
    return statusField(pid, "VmHWM");
}

bool resetPeak(qint64 pid)
{
    QFile file(procPath(pid, "clear_refs"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Success means exactly one byte written and flushed. A kernel that refuses the write shows up
    // here as false.
    return file.write("5") == 1 && file.flush();
}

RssSampler::RssSampler(std::vector<qint64> pids)
    : m_pids(std::move(pids))
    , m_peaks(m_pids.size(), -1)
{
    m_thread = std::thread([this] {
        const qint64 pageBytes = sysconf(_SC_PAGESIZE);
        std::vector<int> fds;
        for (const qint64 pid : m_pids)
            fds.push_back(open(procPath(pid, "statm").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC));
        // A relaxed load is enough here: stop() joins the thread before reading m_peaks, and the
        // join orders the writes before that read.
        while (m_running.load(std::memory_order_relaxed)) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0)
                    m_peaks[i] = std::max(m_peaks[i], statmResident(fds[i], pageBytes));
            }
            // There is about 1 ms between rounds, so a peak shorter than that can be missed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    });
}

RssSampler::~RssSampler()
{
    stop();
}

std::vector<qint64> RssSampler::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    // After the join nothing writes the vector any more. A second call, such as the destructor's,
    // joins nothing and returns the same values.
    return m_peaks;
}

} // namespace procmem

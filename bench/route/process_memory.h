#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>
#include <vector>

// Resident memory of a process, read from /proc. pid 0 is this process.
namespace procmem {

// VmRSS, in bytes; -1 when it cannot be read.
qint64 residentBytes(qint64 pid = 0);
// VmHWM: the most the process has had resident since it started or since resetPeak().
qint64 peakResidentBytes(qint64 pid = 0);
// Sets the peak back to what is resident now ("5" into clear_refs); false when the kernel refused.
bool resetPeak(qint64 pid = 0);

// Reads the resident size of some processes every millisecond on a thread of its own, and keeps the
// largest value seen for each: a cross-check of VmHWM that needs nothing from the kernel but statm.
class RssSampler {
public:
    explicit RssSampler(std::vector<qint64> pids);
    ~RssSampler();
    RssSampler(const RssSampler &) = delete;
    RssSampler &operator=(const RssSampler &) = delete;

    // Stops sampling; the largest resident size seen for each process, in the order given.
    std::vector<qint64> stop();

private:
    std::vector<qint64> m_pids;
    std::vector<qint64> m_peaks;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace procmem

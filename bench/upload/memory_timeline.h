#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The client's and the renderer's resident memory over an upload, and what the web profile keeps on disk
// meanwhile. Read on a thread of its own: the upload keeps the GUI thread busy, and a timer there would
// be late exactly when it matters.
namespace uploadmemory {

struct Sample {
    double atMs = 0; // stampedscript::nowMs()
    qint64 clientBytes = -1; // VmRSS
    qint64 rendererBytes = -1;
};

// Files under any blob_storage folder below the scanned root: where Chromium pages blobs out of memory.
struct DiskUse {
    qint64 mostBytes = 0; // the most seen at one look
    int mostFiles = 0;
    int looks = 0;
    QStringList folders; // blob_storage folders seen, relative to the root
};

class Timeline {
public:
    // Looking through the profile folder costs far more than reading two status files: every 25th sample.
    static constexpr int kDiskEvery = 25;

    Timeline(qint64 rendererPid, QString diskRoot, std::chrono::milliseconds every);
    ~Timeline();
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    // Stops sampling; the samples and disk figures are complete after it.
    void stop();
    const std::vector<Sample> &samples() const { return m_samples; }
    const DiskUse &disk() const { return m_disk; }

private:
    void look();

    const qint64 m_rendererPid;
    const QString m_diskRoot;
    std::vector<Sample> m_samples;
    DiskUse m_disk;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace uploadmemory

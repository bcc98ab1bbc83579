/*
 * Timeline samples the resident memory of the client, and of the renderer when a pid is given, on
 * a thread started in the constructor. It also scans the disk root for blob_storage files on every
 * kDiskEvery-th sample and once at the end. stop() clears the flag and joins the thread, and the
 * destructor calls it. Samples and disk figures are complete only once stop() has returned.
 */
#include "memory_timeline.h"

#include "process_memory.h"
#include "stamped_script.h"

#include <filesystem>
#include <system_error>

namespace uploadmemory {

Timeline::Timeline(qint64 rendererPid, QString diskRoot, std::chrono::milliseconds every)
    : m_rendererPid(rendererPid)
    , m_diskRoot(std::move(diskRoot))
{
    // Reserved up front so push_back on the sampling thread seldom reallocates.
    m_samples.reserve(1 << 16);
    m_thread = std::thread([this, every] {
        // A relaxed load is enough for the flag, because stop() joins the thread before anyone
        // reads its results. `n` makes samples 0, 25, 50 … also scan the disk.
        for (int n = 0; m_running.load(std::memory_order_relaxed); ++n) {
            Sample sample;
            sample.atMs = stampedscript::nowMs();
            sample.clientBytes = procmem::residentBytes();
            sample.rendererBytes = m_rendererPid > 0 ? procmem::residentBytes(m_rendererPid) : -1;
            m_samples.push_back(sample);
            if (n % kDiskEvery == 0)
                look();
            std::this_thread::sleep_for(every);
        }
        // A last look after the loop, so the disk figures include the state at stop().
        look();
    });
}

Timeline::~Timeline()
{
    stop();
}

void Timeline::stop()
{
    m_running = false;
    // A second stop(), such as the destructor's after an explicit one, finds the thread already
    // joined and does nothing.
    if (m_thread.joinable())
        m_thread.join();
}

void Timeline::look()
{
    namespace fs = std::filesystem;
    // Files come and go while the engine works: every error just ends this look early.
    std::error_code error;
    const fs::path root(m_diskRoot.toStdString());
    qint64 bytes = 0;
    int files = 0;
    // increment(error) reports through `error` instead of throwing, and any error ends the scan.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        // Only paths with blob_storage anywhere in them count.
        const size_t at = path.find("blob_storage");
        if (at == std::string::npos)
            continue;
        if (it->is_directory(error) && it->path().filename() == "blob_storage") {
            const QString folder = QString::fromStdString(fs::relative(it->path(), root, error).string());
            if (!m_disk.folders.contains(folder))
                m_disk.folders << folder;
        } else if (it->is_regular_file(error)) {
            bytes += qint64(it->file_size(error));
            ++files;
        }
    }
    // `bytes` and `files` are totals for a single look; only the largest are kept.
    ++m_disk.looks;
    m_disk.mostBytes = std::max(m_disk.mostBytes, bytes);
    m_disk.mostFiles = std::max(m_disk.mostFiles, files);
}

} // namespace uploadmemory

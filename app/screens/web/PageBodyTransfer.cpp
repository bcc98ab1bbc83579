/*
 * take allocates the whole body, then asks the page for it in slices of kSliceBytes, keeping up to
 * kSlicesInFlight scripts running. Each callback copies its slice to its offset and wakes the
 * coroutine. The coroutine then asks for more slices, stops on a failure or when the body is no
 * longer wanted, and returns once every byte has arrived. The Transfer is shared with the
 * callbacks through a shared_ptr, so answers that come after take gave up still land in live
 * memory.
 */
#include "PageBodyTransfer.h"

#include "ApplianceScript.h"

#include "services/LaterResult.h"
#include "services/web/bridge/FetchScript.h"

#include <QWebEngineScript>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pagebody {

namespace {

// Shared with the slices' callbacks, which may come after the transfer gave up.
struct Transfer {
    QByteArray body;
    qint64 received = 0;
    int inFlight = 0;
    bool failed = false;
    later::Wakeup sliceArrived; // the taker resumes from the event loop, never inside the page's callback

    void arrived(qint64 from, qint64 to, const bridge::GuardedRun &run)
    {
        --inFlight;
        if (!failed && run.ran && run.value.typeId() == QMetaType::QByteArray) {
            const QByteArray slice = run.value.toByteArray();
            // A slice of any other length, for example from a copy the page replaced, fails the
            // whole transfer instead of leaving a gap.
            if (slice.size() == to - from) {
                std::memcpy(body.data() + from, slice.constData(), size_t(slice.size()));
                received += slice.size();
            } else {
                failed = true;
            }
        } else {
            failed = true;
        }
        sliceArrived.notify();
    }
};

} // namespace

QCoro::Task<std::optional<QByteArray>> take(QPointer<QWebEnginePage> page, QUrl appliance, qint64 id, qint64 size,
                                            std::function<bool()> wanted)
{
    if (!page || size <= 0)
        co_return std::nullopt;
    auto transfer = std::make_shared<Transfer>();
    transfer->body = QByteArray(size, Qt::Uninitialized);
    qint64 next = 0;
    while (true) {
        // Slices run in the page in the order they were asked for; the last one asked removes the copy.
        while (page && !transfer->failed && next < size && transfer->inFlight < kSlicesInFlight) {
            const qint64 from = next;
            // For example, with a size of 1,200,000 the slices end at 524288, 1048576 and 1200000,
            // and only the last has to == size, so it removes the page's copy.
            const qint64 to = std::min(size, from + kSliceBytes);
            next = to;
            ++transfer->inFlight;
            appliancescript::startOnAppliance(
                page, appliance, bridge::buildTakeScript(id, from, to, to == size, appliance),
                [transfer, from, to](const bridge::GuardedRun &run) { transfer->arrived(from, to, run); });
        }
        if (!page || transfer->failed || !wanted()) {
            // When every slice has already been asked for, the last one removes the copy itself.
            if (page && next < size)
                discard(page, appliance, id);
            co_return std::nullopt;
        }
        if (transfer->received == size)
            co_return std::move(transfer->body);
        co_await transfer->sliceArrived;
    }
}

bridge::StreamedBody::Runner streamRunner(QWebEnginePage *page, QUrl appliance)
{
    // The page is held as a QPointer, so a runner kept after the page is destroyed passes null
    // rather than a dangling pointer.
    const QPointer<QWebEnginePage> weak(page);
    return [weak, appliance](const QString &script, std::function<void(bridge::GuardedRun)> done) {
        appliancescript::startOnAppliance(weak, appliance, script, std::move(done));
    };
}

void discard(QWebEnginePage *page, const QUrl &appliance, qint64 id)
{
    // An empty slice that removes the copy.
    appliancescript::startOnAppliance(page, appliance, bridge::buildTakeScript(id, 0, 0, true, appliance));
}

} // namespace pagebody

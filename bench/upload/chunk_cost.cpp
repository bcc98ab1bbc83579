/*
 * Times how one generated chunk is handed to a page through the upload chunk script, over a number
 * of rounds. Each round empties the page's staging lists and times a trivial script's round trip.
 * It then times building the chunk script in the client, runs it wrapped in performance.now
 * stamps, and reads back the page's own time. Medians of the four series make up the Cost, and any
 * failed script gives no result.
 */
#include "chunk_cost.h"

#include "services/web/files/UploadScripts.h"
#include "stamped_script.h"

#include <QWebEnginePage>

#include <algorithm>
#include <vector>

namespace chunkcost {

namespace {

using stampedscript::nowMs;

// Sorts a copy; empty gives 0, and an even count averages the middle two, e.g. {1,3,5,9} gives 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

QCoro::Task<std::optional<Cost>> measure(QWebEnginePage *page, QUrl appliance, qint64 chunkBytes, int rounds)
{
    // Kept as a QPointer across the awaits below, so it turns null if the page is destroyed
    // meanwhile.
    const QPointer<QWebEnginePage> target = page;
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    // A fixed pattern, so every byte is set and each round sends the same chunk.
    for (qint64 i = 0; i < chunkBytes; ++i)
        chunk[i] = char((i * 2654435761U) >> 13);
    std::vector<double> build, roundTrip, pageRun, tiny;
    for (int i = 0; i < rounds; ++i) {
        // The lists the staging appends to, empty again each time: no chunk piles up in the page.
        const stampedscript::Result reset =
            co_await stampedscript::run(target, QStringLiteral("window.__ovUpParts=[];window.__ovUpBlobs=[];true"));
        // The round trip of a trivial script is the baseline that the chunk's round trip is
        // compared with.
        const double tinyStart = nowMs();
        const stampedscript::Result small = co_await stampedscript::run(target, QStringLiteral("true"));
        tiny.push_back(small.receivedMs - tinyStart);

        const double buildStart = nowMs();
        const QString script = uploadscripts::stageChunk(appliance, chunk);
        build.push_back(nowMs() - buildStart);
        // The script's own time in the page: stamped around it, after the whole text is parsed.
        const QString timed =
            QStringLiteral("(function(){var a=performance.now();var r=%1;window.__benchChunkMs=performance.now()-a;"
                           "return r;})()")
                .arg(script);
        // Covers the text's way to the page, its parse, its run and the answer, up to receivedMs.
        const double runStart = nowMs();
        const stampedscript::Result ran = co_await stampedscript::run(target, timed);
        roundTrip.push_back(ran.receivedMs - runStart);
        // Read in a separate call, because the wrapped script returns the chunk script's own
        // result.
        const stampedscript::Result own = co_await stampedscript::run(target, QStringLiteral("window.__benchChunkMs"));
        // Checked only after all four scripts have run; any failure discards every round.
        if (!reset.value.toBool() || !ran.value.toBool() || !own.value.isValid())
            co_return std::nullopt;
        pageRun.push_back(own.value.toDouble());
    }
    // Empties the parts list once more after the last round; the result is not needed.
    const stampedscript::Result cleared =
        co_await stampedscript::run(target, QStringLiteral("window.__ovUpParts=[];true"));
    Q_UNUSED(cleared);
    co_return Cost{chunkBytes, median(build), median(roundTrip), median(pageRun), median(tiny)};
}

} // namespace chunkcost

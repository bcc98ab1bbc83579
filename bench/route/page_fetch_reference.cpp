/*
 * Times the page's own fetch of one path from inside the page, with nothing of the route around
 * it. A start script runs 2 × count requests one after another, taking turns between reading the
 * answer with text() and reading it through the body's reader plus base64. It records each elapsed
 * time in a state object on the page's window. measure() fills the path and count into that script
 * and starts it, then polls every 20 ms until the state says done, and turns the two arrays into a
 * Result. The start script returns true at once while the requests go on, so results come back
 * only through polling. A failed request ends the run with no result.
 */
#include "page_fetch_reference.h"

#include "services/web/bridge/FetchScript.h"
#include "stamped_script.h"

#include <QVariantList>
#include <QVariantMap>

#include <QCoroTimer>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace pagefetchreference {

namespace {

// Each request gets an address of its own (n=ref…), so no cache can answer it.
constexpr char kStartJs[] = R"js(
(function (path, count) {
    var state = window.__fetchReference = { done: false, failed: false, text: [], routeRead: [] };
    function one(i) {
        if (i >= 2 * count) {
            state.done = true;
            return;
        }
        var asText = i % 2 === 0;
        var started = performance.now();
        fetch(path + '&n=ref' + i, { method: 'GET', credentials: 'include', headers: {} }).then(function (response) {
            if (asText) {
                return response.text().then(function () { state.text.push(performance.now() - started); });
            }
            var reader = response.body.getReader();
            var chunks = [];
            function next() {
                return reader.read().then(function (step) {
                    if (!step.done) {
                        chunks.push(step.value);
                        return next();
                    }
                    var text = '';
                    for (var c = 0; c < chunks.length; ++c) {
                        for (var k = 0; k < chunks[c].length; k += 0x2000)
                            text += String.fromCharCode.apply(null, chunks[c].subarray(k, k + 0x2000));
                    }
                    btoa(text);
                    state.routeRead.push(performance.now() - started);
                });
            }
            return next();
        }).then(function () { one(i + 1); }, function () {
            state.failed = true;
            state.done = true;
        });
    }
    one(0);
    return true;
})(__PATH__, __COUNT__)
)js";

// Yields null until the state says done, so the whole state object (done, failed, text, routeRead)
// comes back only once it is complete. A page without the state, as after a navigation, also gives
// null.
constexpr char kPollJs[] = "window.__fetchReference && window.__fetchReference.done ? window.__fetchReference : null";

// A JS array of numbers arrives as a QVariantList. Anything that is not a list gives an empty
// vector, and an entry that is not a number becomes 0.
std::vector<double> numbers(const QVariant &list)
{
    std::vector<double> values;
    for (const QVariant &value : list.toList())
        values.push_back(value.toDouble());
    return values;
}

} // namespace

QCoro::Task<std::optional<Result>> measure(QWebEnginePage *page, QString path, int count)
{
    QString script = QString::fromLatin1(kStartJs);
    // jsLiteral turns the path into a JS literal, so it lands in the script as one string
    // argument. The placeholders are replaced as plain text.
    script.replace(QStringLiteral("__PATH__"), bridge::jsLiteral(path));
    // With count 200 the script makes 400 requests: even indices 0, 2, … are read with text() and
    // odd ones through the reader.
    script.replace(QStringLiteral("__COUNT__"), QString::number(count));
    const stampedscript::Result started = co_await stampedscript::run(page, script);
    // The script answers true as soon as the first request is under way. Anything else, such as a
    // script error or null, means the run never started.
    if (!started.value.toBool())
        co_return std::nullopt;
    // 3000 polls of 20 ms give the run about a minute, plus each poll's round trip, before it
    // gives up with no result.
    for (int tries = 0; tries < 3000; ++tries) {
        co_await QCoro::sleepFor(20ms);
        const stampedscript::Result state = co_await stampedscript::run(page, QString::fromLatin1(kPollJs));
        const QVariantMap map = state.value.toMap();
        // A null poll result converts to an empty map, which means the run is still going.
        if (map.isEmpty())
            continue;
        if (map.value(QStringLiteral("failed")).toBool())
            co_return std::nullopt;
        // Done and not failed: both arrays are complete, with count entries each.
        co_return Result{numbers(map.value(QStringLiteral("text"))), numbers(map.value(QStringLiteral("routeRead")))};
    }
    co_return std::nullopt;
}

} // namespace pagefetchreference

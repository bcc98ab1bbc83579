/*
 * Stamps, inside the page, the steps of each request the page makes: when fetch is called, when
 * the headers arrive, when the body's reader reports done, and when the first bridge message is
 * posted. It then reads those stamps back into the client. install() must run in each new document
 * before the requests to be timed. take() drains the stamps gathered since the previous take.
 * measureOffset() estimates how far the page's clock is ahead of the client's, so page stamps can
 * be placed on the client's time line. All three wrappers share one object in the page; its
 * current entry ties reads and posts to the fetch that began last.
 */
#include "page_marks.h"

#include "stamped_script.h"

#include <QVariantMap>
#include <QWebEnginePage>

namespace pagemarks {

namespace {

// Requests run one at a time, so the request under way is the one a FileReader or a post belongs to.
constexpr char kInstallJs[] = R"js(
(function () {
    if (window.__routeBench) return true;
    if (!window.chrome || !window.chrome.webview) return false;
    var clock = function () { return performance.timeOrigin + performance.now(); };
    var bench = window.__routeBench = { marks: [], current: null };

    var realFetch = window.fetch;
    window.fetch = function (input, init) {
        var mark = { url: String(input), fetch: clock() };
        bench.marks.push(mark);
        bench.current = mark;
        return realFetch.call(this, input, init).then(function (response) {
            mark.headers = clock();
            mark.encoding = response.headers.get('content-encoding') || '';
            return response;
        });
    };

    var realRead = ReadableStreamDefaultReader.prototype.read;
    ReadableStreamDefaultReader.prototype.read = function () {
        var mark = bench.current;
        return realRead.call(this).then(function (step) {
            if (mark && step.done) mark.bodyIn = clock();
            return step;
        });
    };

    var webview = window.chrome.webview;
    var realPost = webview.postMessage;
    // A streamed body's first message comes before the body is in: the request stays current until
    // its body is in, and its first message is the one stamped.
    webview.postMessage = function (message) {
        var mark = bench.current;
        var first = mark && !mark.post;
        if (first) mark.post = clock();
        var result = realPost(message);
        if (first) mark.posted = clock();
        if (mark && mark.bodyIn) bench.current = null;
        return result;
    };
    return true;
})()
)js";

// splice(0) empties the array while returning it, so each mark is handed back once. Without the
// wrappers an empty list comes back.
constexpr char kTakeJs[] = "window.__routeBench ? window.__routeBench.marks.splice(0) : []";
// This is the same clock the wrappers stamp with, so an offset measured with it applies directly
// to the marks.
constexpr char kClockJs[] = "performance.timeOrigin + performance.now()";

// A key the page never set, such as bodyIn when no reader finished, gives 0 rather than an error.
double number(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toDouble();
}

} // namespace

QCoro::Task<bool> install(QWebEnginePage *page)
{
    // The script answers false when the page has no webview bridge. It answers true at once when
    // the wrappers are already there, so a second call in the same document adds no second layer.
    const stampedscript::Result done = co_await stampedscript::run(page, QString::fromLatin1(kInstallJs));
    co_return done.value.toBool();
}

QCoro::Task<QList<Marks>> take(QWebEnginePage *page)
{
    const stampedscript::Result taken = co_await stampedscript::run(page, QString::fromLatin1(kTakeJs));
    QList<Marks> list;
    for (const QVariant &item : taken.value.toList()) {
        const QVariantMap map = item.toMap();
        // Fields are filled in the declaration order of Marks, so a new field must be added here
        // in the same position.
        list.append(Marks{map.value(QStringLiteral("url")).toString(), map.value(QStringLiteral("encoding")).toString(),
                          number(map, "fetch"), number(map, "headers"), number(map, "bodyIn"), number(map, "post"),
                          number(map, "posted")});
    }
    co_return list;
}

QCoro::Task<std::optional<ClockOffset>> measureOffset(QWebEnginePage *page, int rounds)
{
    std::optional<ClockOffset> best;
    for (int i = 0; i < rounds; ++i) {
        // Worked example: sent at 1000.0 client ms, answer received at 1001.0, so half is 0.5. The
        // page said 5000.2, giving an offset of 5000.2 − 1000.5 = 3999.7 ± 0.5.
        const double sent = stampedscript::nowMs();
        const stampedscript::Result answer = co_await stampedscript::run(page, QString::fromLatin1(kClockJs));
        bool ok = false;
        const double pageMs = answer.value.toDouble(&ok);
        // A round whose answer is not a number is skipped. If every round is skipped, the result
        // is empty.
        if (!ok)
            continue;
        const double half = (answer.receivedMs - sent) / 2;
        // Keeps the round with the shortest trip, because its half-trip bounds the error most
        // tightly.
        if (!best || half < best->uncertaintyMs)
            best = ClockOffset{pageMs - (sent + half), half};
    }
    co_return best;
}

} // namespace pagemarks

// route_bench: the page fetch route against direct requests, in one client process with the web shell open
// on a real devbox page. bench/run-route runs it inside the test environment.
//
//   route_bench [--small-runs N] [--small-pad BYTES] [--large-runs N] [--large-bytes BYTES] [--warmup N]
//
// Small answers: median latency of OvHttp::get through the page (the route is set while the shell is open)
// and of OvHttp::sendDirect, taking turns. Large answers: throughput of both, and how much the client
// process's resident memory grows while it receives the answer. For the routed requests it also shows
// where the time goes: times stamped in the page (see page_marks.h) and in the client, and the client's
// handling of the page's message replayed on its own (handler_replay.h).
#include "Backends.h"
#include "DevboxProcess.h"
#include "fresh_home.h"
#include "handler_replay.h"
#include "page_fetch_reference.h"
#include "page_marks.h"
#include "process_memory.h"
#include "screens/web/BridgeEndpoint.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/Http.h"
#include "services/OvHttp.h"
#include "services/web/PageFetchRoute.h"
#include "stamped_script.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <QCoroSignal>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

using namespace std::chrono_literals;
using stampedscript::nowMs;

namespace {

// Used both for MiB/s rates and for memory growth in MiB.
constexpr double kMiB = 1024.0 * 1024.0;
// Two minutes for one large request on either path. The small requests use OvHttp::kTimeout.
constexpr std::chrono::milliseconds kLargeTimeout{120000};
// The devbox writes an answer's headers and body separately, without TCP_NODELAY: on a reused connection
// the body can then wait for the client's delayed acknowledgement, at least 40 ms on Linux. Both paths
// meet it now and then; a small answer that took this long met it.
constexpr double kStallMs = 40.0;

// The defaults match the command-line defaults in main(), which also clamps them. The largeBytes
// default is 52428800.
struct Options {
    int smallRuns = 200;
    int smallPad = 900;
    int largeRuns = 3;
    qint64 largeBytes = 50 * 1024 * 1024;
    int warmup = 20;
};

// One request, as the client saw it.
struct Sample {
    // Both times come from nowMs(), the clock that measureOffset() sets the page's clock against.
    double startMs = 0;
    double doneMs = 0;
    double handledMs = 0; // routed: the screen had handled the page's message (after its handler)
    qsizetype bodyBytes = 0;
    // Only direct requests fill this. For routed ones the encoding comes from the page marks.
    QString encoding;
    double totalMs() const { return doneMs - startMs; }
};

// A -1 means the reading was unavailable: no renderer pid, a refused reset, or an unreadable
// statm. growth() turns any pair containing -1 into -1.
struct Memory {
    qint64 baseBytes = 0; // resident before the request
    qint64 peakBytes = -1; // VmHWM after it (reset just before), or -1 when the reset was refused
    qint64 sampledBytes = -1; // the largest resident size sampled meanwhile
    qint64 rendererBaseBytes = -1;
    qint64 rendererPeakBytes = -1;
    qint64 rendererSampledBytes = -1;
};

struct Stats {
    double median = 0, p10 = 0, p90 = 0, min = 0, max = 0;
};

// Sorts a copy of the values. Percentiles take the nearest rank: with 200 values, p10 is index
// round(0.1 × 199) = 20 and p90 is index round(179.1) = 179. For an even count the median averages
// the middle pair. Empty input gives all zeros.
Stats stats(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, at(0.1), at(0.9), values.front(), values.back()};
}

// Gives 0 for an empty list.
double medianOf(const std::vector<double> &values)
{
    return stats(values).median;
}

// The bench's own connection to the page bridge: it runs after the screen's handler, which was connected
// first, so its time is when the screen is done with the message.
class HandledStamp : public QObject {
public:
    // Qt calls slots in the order they were connected. This object is built after the screen has
    // connected its own handler, so m_lastMs is set once that handler has returned.
    explicit HandledStamp(BridgeEndpoint *endpoint)
    {
        connect(endpoint, &BridgeEndpoint::received, this, [this] { m_lastMs = nowMs(); });
    }
    // Holds only the latest message's time. routed() reads it once its reply is back and takes it
    // as that request's.
    double lastMs() const { return m_lastMs; }

private:
    double m_lastMs = 0;
};

class RouteBench {
public:
    RouteBench(const Options &options, const OrvaneServer &server)
        : m_options(options)
        , m_server(server)
    {
    }

    QCoro::Task<int> run();

private:
    // n counts up over the bench's whole life, so no two requests share a URL. via tells page and
    // direct requests apart in the devbox's log, which printEncodings() groups by.
    OvHttp::Query query(qint64 pad, const char *via)
    {
        return {{QStringLiteral("pad"), QString::number(pad)},
                {QStringLiteral("via"), QString::fromLatin1(via)},
                {QStringLiteral("n"), QString::number(++m_requests)}};
    }
    // Raises the reply cap to the body plus 64 KiB of room, never below the usual JSON limit. With
    // a 50 MiB pad the cap is 52428800 + 65536 bytes.
    static qint64 replyLimit(qint64 pad) { return std::max<qint64>(OvHttp::kJsonReplyLimitBytes, pad + 64 * 1024); }
    QCoro::Task<std::optional<Sample>> routed(qint64 pad, std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<Sample>> direct(qint64 pad, std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<Sample>> directUnguarded(qint64 pad, std::chrono::milliseconds timeout);
    // One large request, with the memory it takes; `counted` keeps its figures.
    QCoro::Task<bool> large(bool viaPage, bool counted);
    void printBreakdown(const char *title, const std::vector<Sample> &samples, const QList<pagemarks::Marks> &marks,
                        const pagemarks::ClockOffset &offset, const handlerreplay::Cost &handler, bool skipStalls);
    void printEncodings(const DevboxProcess &devbox);

    Options m_options;
    OrvaneServer m_server;
    // Points at the screen living in run(). It is set before any request and used only while run()
    // is going.
    WindowsWebScreen *m_screen = nullptr;
    HandledStamp *m_handled = nullptr;
    qint64 m_requests = 0;
    // The latest routed answer's body. handlerreplay rebuilds the page's message from it to time
    // the client's handling alone. After the large runs it holds a whole large body.
    QByteArray m_lastRoutedBody;
    // Only counted large requests fill these, index for index: m_largeRouted[i] and
    // m_routedMemory[i] describe the same request.
    std::vector<Sample> m_largeRouted, m_largeDirect;
    std::vector<Memory> m_routedMemory, m_directMemory;
};

// OvHttp::get goes through the page while the shell is open; run() checks that the route is set
// before the first call.
QCoro::Task<std::optional<Sample>> RouteBench::routed(qint64 pad, std::chrono::milliseconds timeout)
{
    // Named values, not temporaries in the co_await's expression: GCC 12 can destroy those twice.
    const QString path = QStringLiteral("/api/echo");
    const OvHttp::Query parameters = query(pad, "page");
    const OvRequestOptions options{nullptr, replyLimit(pad)};
    Sample sample;
    sample.startMs = nowMs();
    const OvReply reply = co_await OvHttp::get(m_server, path, parameters, timeout, options);
    sample.doneMs = nowMs();
    if (!reply || reply->status != 200) {
        std::fprintf(stderr, "route_bench: a request through the page failed: %s\n",
                     qPrintable(reply ? QStringLiteral("HTTP %1").arg(reply->status) : reply.error().text));
        co_return std::nullopt;
    }
    // Read only after the reply has resumed this coroutine, by which time the screen's handler has
    // run for the answer's message.
    sample.handledMs = m_handled->lastMs();
    sample.bodyBytes = reply->body.size();
    // Kept for handlerreplay in run(), which rebuilds the page's envelope from it.
    m_lastRoutedBody = reply->body;
    co_return sample;
}

QCoro::Task<std::optional<Sample>> RouteBench::direct(qint64 pad, std::chrono::milliseconds timeout)
{
    const QByteArray method = QByteArrayLiteral("GET");
    // These are the same URL and headers OvHttp builds for the server, sent straight to the devbox
    // without the page.
    const QUrl url = OvHttp::urlFor(m_server, QStringLiteral("/api/echo"), query(pad, "direct"));
    const OvHttp::Headers headers = OvHttp::headersFor(m_server);
    const OvRequestOptions options{nullptr, replyLimit(pad)};
    Sample sample;
    sample.startMs = nowMs();
    const OvReply reply = co_await OvHttp::sendDirect(method, m_server, url, headers, std::nullopt, timeout, options);
    sample.doneMs = nowMs();
    if (!reply || reply->status != 200) {
        std::fprintf(stderr, "route_bench: a direct request failed: %s\n",
                     qPrintable(reply ? QStringLiteral("HTTP %1").arg(reply->status) : reply.error().text));
        co_return std::nullopt;
    }
    sample.bodyBytes = reply->body.size();
    // Only the direct path fills the encoding here; for routed answers it is read from the page
    // marks.
    sample.encoding = QString::fromLatin1(reply->header("content-encoding"));
    co_return sample;
}

QCoro::Task<std::optional<Sample>> RouteBench::directUnguarded(qint64 pad, std::chrono::milliseconds timeout)
{
    // What OvHttp::sendDirect sends (its headers, http::send underneath), with Qt's guard against
    // decompression bombs off: the devbox's padding is one letter repeated, which packs far tighter than
    // the 40 to 1 the guard allows past its first 10 MiB.
    const QByteArray method = QByteArrayLiteral("GET");
    QNetworkRequest request(OvHttp::urlFor(m_server, QStringLiteral("/api/echo"), query(pad, "direct")));
    const OvHttp::Headers headers = OvHttp::headersFor(m_server);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    request.setDecompressedSafetyCheckThreshold(-1);
    const QByteArray noBody;
    Sample sample;
    sample.startMs = nowMs();
    const http::Response response = co_await http::send(method, request, noBody, timeout, replyLimit(pad));
    sample.doneMs = nowMs();
    // A truncated body counts as a failure, because the cap from replyLimit would otherwise let a
    // partial answer through as a sample.
    if (!response.completed || response.status != 200 || response.truncated) {
        std::fprintf(stderr, "route_bench: a direct request failed: %s\n",
                     qPrintable(response.completed ? QStringLiteral("HTTP %1").arg(response.status) : response.error));
        co_return std::nullopt;
    }
    sample.bodyBytes = response.body.size();
    // Header names are compared without regard to case, and the last Content-Encoding header wins.
    for (const auto &[name, value] : response.headers) {
        if (name.compare("content-encoding", Qt::CaseInsensitive) == 0)
            sample.encoding = QString::fromLatin1(value);
    }
    co_return sample;
}

QCoro::Task<bool> RouteBench::large(bool viaPage, bool counted)
{
    // The pid is 0 or less when no renderer is running; all renderer figures are then -1.
    const qint64 renderer = m_screen->page()->renderProcessPid();
    Memory memory;
    memory.baseBytes = procmem::residentBytes();
    memory.rendererBaseBytes = renderer > 0 ? procmem::residentBytes(renderer) : -1;
    // The peak is reset just before the request, so VmHWM afterwards is the peak of this request
    // alone. A refused reset leaves peakBytes at -1.
    const bool reset = procmem::resetPeak();
    const bool rendererReset = renderer > 0 && procmem::resetPeak(renderer);
    // Samples both processes from here until stop(). With no renderer, the second slot samples
    // this process again, and its figure is dropped below.
    procmem::RssSampler sampler({0, renderer > 0 ? renderer : 0});
    std::optional<Sample> sample;
    if (viaPage) {
        const std::optional<Sample> answer = co_await routed(m_options.largeBytes, kLargeTimeout);
        sample = answer;
    } else {
        const std::optional<Sample> answer = co_await directUnguarded(m_options.largeBytes, kLargeTimeout);
        sample = answer;
    }
    // Stopped before the sample is checked, so the thread also ends when the request failed.
    const std::vector<qint64> sampled = sampler.stop();
    if (!sample)
        co_return false;
    memory.peakBytes = reset ? procmem::peakResidentBytes() : -1;
    memory.rendererPeakBytes = rendererReset ? procmem::peakResidentBytes(renderer) : -1;
    // Slot 0 is this process and slot 1 the renderer, in the order given to the sampler.
    memory.sampledBytes = sampled[0];
    memory.rendererSampledBytes = renderer > 0 ? sampled[1] : -1;
    // Unmeasured requests go through the whole memory routine but keep nothing.
    if (counted) {
        (viaPage ? m_largeRouted : m_largeDirect).push_back(*sample);
        (viaPage ? m_routedMemory : m_directMemory).push_back(memory);
    }
    co_return true;
}

// Medians of each step of the routed requests. Steps within the page or within the client are exact;
// the two crossings between them need the clock offset, and their sum does not.
void RouteBench::printBreakdown(const char *title, const std::vector<Sample> &samples,
                                const QList<pagemarks::Marks> &marks, const pagemarks::ClockOffset &offset,
                                const handlerreplay::Cost &handler, bool skipStalls)
{
    // Marks and samples are matched by position. That holds only when each routed request made
    // exactly one fetch in the page; any other count prints no breakdown.
    if (marks.size() != qsizetype(samples.size())) {
        std::printf("  (no breakdown: %lld page marks for %zu requests)\n", static_cast<long long>(marks.size()),
                    samples.size());
        return;
    }
    std::vector<double> toPage, fetch, headers, message, forward, channel, legs, resume, total;
    std::set<QString> encodings;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        const pagemarks::Marks &m = marks[qsizetype(i)];
        // A request is dropped before any of its steps is recorded, so all the step lists keep the
        // same length.
        if (skipStalls && s.totalMs() >= kStallMs)
            continue;
        encodings.insert(m.encoding.isEmpty() ? QStringLiteral("identity") : m.encoding);
        // The client's time at which the handler started: the stamp taken after the handler, minus
        // the replayed handler's cost.
        const double received = s.handledMs - handler.totalMs;
        // Page time minus the offset is client time. A fetch at 5000.0 page ms with offset 3999.7
        // is client 1000.3; started at 1000.0, this step took 0.3 ms.
        toPage.push_back(m.fetch - offset.offsetMs - s.startMs);
        fetch.push_back(m.bodyIn - m.fetch);
        headers.push_back(m.headers - m.fetch);
        message.push_back(m.post - m.bodyIn);
        forward.push_back(m.posted - m.post);
        // From the page's return from postMessage to the handler's start in the client, both put
        // on the client's clock.
        channel.push_back(received - (m.posted - offset.offsetMs));
        // Total minus the time inside the page (fetch to posted) and inside the client (received
        // to done). Each difference is taken on one clock, so the offset cancels out. For example,
        // total 3.0, page 1.8 and client 0.5 leave 0.7 ms for both crossings.
        legs.push_back(s.totalMs() - (m.posted - m.fetch) - (s.doneMs - received));
        // Measured from after the handler, so this covers taking the body's bytes and resuming the
        // caller.
        resume.push_back(s.doneMs - s.handledMs);
        total.push_back(s.totalMs());
    }
    QStringList encodingList(encodings.begin(), encodings.end());
    std::printf("  %s, medians of each step over %zu requests (they need not add up to the median total):\n", title,
                total.size());
    std::printf(
        "    client -> page's fetch() called   %9.3f ms   script sent to the page and run (clock offset +-%.3f)\n",
        medianOf(toPage), offset.uncertaintyMs);
    std::printf("    page: fetch, whole body in        %9.3f ms   (headers after %.3f; Content-Encoding %s)\n",
                medianOf(fetch), medianOf(headers), qPrintable(encodingList.join(u'/')));
    std::printf("    page: body to message             %9.3f ms   base64 inline, or the body kept for the client\n",
                medianOf(message));
    std::printf("    page: forwarder + channel send    %9.3f ms\n", medianOf(forward));
    std::printf("    channel -> client handler starts  %9.3f ms   (clock offset +-%.3f)\n", medianOf(channel),
                offset.uncertaintyMs);
    std::printf("    client: handler (replayed)        %9.3f ms   envelope %.3f, message %.3f, fields %.3f, base64 "
                "decode %.3f\n",
                handler.totalMs, handler.envelopeMs, handler.messageMs, handler.fieldsMs, handler.decodeMs);
    std::printf("    client: take bytes, resume caller %9.3f ms   a kept body's slices through runJavaScript; then the "
                "caller\n",
                medianOf(resume));
    std::printf("    (for scale: one more JSON read of the channel's message around the envelope takes %.3f ms)\n",
                handler.channelReadMs);
    std::printf("    both crossings together           %9.3f ms   total minus the steps inside page and client (no "
                "clock offset)\n",
                medianOf(legs));
    std::printf("    total                             %9.3f ms\n", medianOf(total));
}

void RouteBench::printEncodings(const DevboxProcess &devbox)
{
    // Groups the distinct Accept-Encoding values the devbox logged by the via parameter, so page,
    // direct and pageref each print on one line.
    std::map<QString, std::set<QString>> accepted;
    for (const QJsonObject &request : devbox.requestsFor(QStringLiteral("/api/echo"))) {
        const QString via = request.value(QStringLiteral("query")).toObject().value(QStringLiteral("via")).toString();
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QString value = QStringLiteral("(none)");
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // Header names are compared without regard to case. A request without the header
            // counts as "(none)".
            if (it.key().compare(QStringLiteral("Accept-Encoding"), Qt::CaseInsensitive) == 0)
                value = it.value().toString();
        }
        accepted[via].insert(value);
    }
    for (const auto &[via, values] : accepted) {
        QStringList list(values.begin(), values.end());
        std::printf("  Accept-Encoding sent %-7s %s\n", qPrintable(via + u':'),
                    qPrintable(list.join(QStringLiteral(" | "))));
    }
}

QCoro::Task<int> RouteBench::run()
{
    DevboxProcess devbox;
    QString error;
    if (!devbox.start({}, 0, false, &error)) {
        std::fprintf(stderr, "route_bench: the devbox did not start: %s\n", qPrintable(error));
        co_return 1;
    }
    // From here the server is the devbox's port on loopback; the screen built next uses it.
    m_server = OrvaneServer(QStringLiteral("Orvane Edge"), QStringLiteral("127.0.0.1"), devbox.port());

    WindowsWebScreen screen(m_server, QStringLiteral("Orvane Edge Home"));
    m_screen = &screen;
    screen.resize(1100, 720);
    screen.show();
    // Every co_await's result goes into a variable of its own, never into a condition or an expression
    // with temporaries around it: GCC 12 can destroy such temporaries twice.
    const std::optional<std::tuple<>> loaded = co_await qCoro(&screen, &WindowsWebScreen::navigationCompleted, 30s);
    if (!loaded) {
        std::fprintf(stderr, "route_bench: the page did not load\n");
        co_return 1;
    }
    // The screen's own endpoint. HandledStamp connects to its received signal after the screen
    // has, which the handled times depend on.
    auto *endpoint = screen.findChild<BridgeEndpoint *>();
    if (!endpoint || !PageFetchRoute::isSet()) {
        std::fprintf(stderr, "route_bench: the web shell has no page bridge or no route\n");
        co_return 1;
    }
    // Lives until run() returns, as long as any routed request.
    HandledStamp handled(endpoint);
    m_handled = &handled;
    QWebEnginePage *page = screen.page();
    // The page's own fetch first, before the marks' wrappers are in the page.
    const QString referencePath = QStringLiteral("/api/echo?pad=%1&via=pageref").arg(m_options.smallPad);
    const std::optional<pagefetchreference::Result> reference =
        co_await pagefetchreference::measure(page, referencePath, m_options.smallRuns);
    // False means the page had no webview bridge, so no marks could be taken.
    const bool stamping = co_await pagemarks::install(page);
    if (!stamping) {
        std::fprintf(stderr, "route_bench: could not stamp times in the page\n");
        co_return 1;
    }
    // 50 round trips; the shortest one sets the offset and its uncertainty.
    const std::optional<pagemarks::ClockOffset> offset = co_await pagemarks::measureOffset(page, 50);
    if (!offset) {
        std::fprintf(stderr, "route_bench: could not read the page's clock\n");
        co_return 1;
    }

    // Small answers, taking turns (and changing who goes first) so that drift falls on both alike.
    for (int i = 0; i < m_options.warmup; ++i) {
        // A failed warmup request ends the bench with exit code 1.
        const std::optional<Sample> first = co_await routed(m_options.smallPad, OvHttp::kTimeout);
        const std::optional<Sample> second = co_await direct(m_options.smallPad, OvHttp::kTimeout);
        if (!first || !second)
            co_return 1;
    }
    // The unmeasured requests' marks go.
    const QList<pagemarks::Marks> warmupMarks = co_await pagemarks::take(page);
    std::vector<Sample> smallRouted, smallDirect;
    for (int i = 0; i < m_options.smallRuns; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            // Even i runs routed first and then direct; odd i runs direct first. So i = 0, turn 0
            // is routed, and i = 1, turn 0 is direct.
            if ((turn == 0) == (i % 2 == 0)) {
                const std::optional<Sample> sample = co_await routed(m_options.smallPad, OvHttp::kTimeout);
                if (!sample)
                    co_return 1;
                smallRouted.push_back(*sample);
            } else {
                const std::optional<Sample> sample = co_await direct(m_options.smallPad, OvHttp::kTimeout);
                if (!sample)
                    co_return 1;
                smallDirect.push_back(*sample);
            }
        }
    }
    const QList<pagemarks::Marks> smallMarks = co_await pagemarks::take(page);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(devbox.port());
    // Rebuilds, from the last routed small body, an envelope as the page sends it, and times the
    // client's handling of it outside any request.
    const QString smallEnvelope = handlerreplay::fetchEnvelope(origin, 1, 200, m_lastRoutedBody);
    const handlerreplay::Cost smallHandler = handlerreplay::replay(smallEnvelope, m_server.url(), 200);

    std::vector<double> routedMs, directMs;
    for (const Sample &s : smallRouted)
        routedMs.push_back(s.totalMs());
    for (const Sample &s : smallDirect)
        directMs.push_back(s.totalMs());
    const Stats r = stats(routedMs);
    const Stats d = stats(directMs);
    // Keeps values under kStallMs. The size difference from the full list is the number of
    // requests that met a delayed acknowledgement.
    const auto quick = [](const std::vector<double> &values) {
        std::vector<double> kept;
        std::copy_if(values.begin(), values.end(), std::back_inserter(kept), [](double ms) { return ms < kStallMs; });
        return kept;
    };
    const std::vector<double> routedQuick = quick(routedMs);
    const std::vector<double> directQuick = quick(directMs);
    // main() makes smallRuns at least 1, and every run adds one routed and one direct sample, so
    // front() exists on both lists.
    std::printf("route: small answer (%lld bytes of JSON), %d requests each, taking turns\n",
                static_cast<long long>(smallRouted.front().bodyBytes), m_options.smallRuns);
    std::printf("  through the page  median %7.3f ms (p10 %.3f, p90 %.3f, min %.3f, max %.3f), %zu took >= %.0f ms\n",
                r.median, r.p10, r.p90, r.min, r.max, routedMs.size() - routedQuick.size(), kStallMs);
    std::printf("  direct            median %7.3f ms (p10 %.3f, p90 %.3f, min %.3f, max %.3f), %zu took >= %.0f ms\n",
                d.median, d.p10, d.p90, d.min, d.max, directMs.size() - directQuick.size(), kStallMs);
    std::printf("  ratio (page / direct) %.2f\n", r.median / d.median);
    std::printf("  without the answers that waited for a delayed acknowledgement (>= %.0f ms): page median %.3f ms, "
                "direct %.3f ms, ratio %.2f\n",
                kStallMs, medianOf(routedQuick), medianOf(directQuick), medianOf(routedQuick) / medianOf(directQuick));
    // Taken from the first mark and the first direct sample; an empty header prints as identity.
    std::printf(
        "  Content-Encoding: page %s, direct %s\n",
        qPrintable(smallMarks.isEmpty() || smallMarks.front().encoding.isEmpty() ? QStringLiteral("identity")
                                                                                 : smallMarks.front().encoding),
        qPrintable(smallDirect.front().encoding.isEmpty() ? QStringLiteral("identity") : smallDirect.front().encoding));
    // Printed only when the reference run finished. A failed reference does not stop the bench.
    if (reference) {
        const std::vector<double> text = quick(reference->textMs);
        const std::vector<double> routeRead = quick(reference->routeReadMs);
        std::printf("  the page's own fetch of it, timed inside the page alone, without the delayed acknowledgements: "
                    "median %.3f ms read with text() (%zu of %zu), %.3f ms read as the route reads it, the body's "
                    "reader and base64 (%zu of %zu)\n",
                    medianOf(text), text.size(), reference->textMs.size(), medianOf(routeRead), routeRead.size(),
                    reference->routeReadMs.size());
    }
    printBreakdown("through the page, without the delayed acknowledgements", smallRouted, smallMarks, *offset,
                   smallHandler, true);
    std::fflush(stdout);

    // Large answers: one unmeasured request each first, then taking turns.
    const bool firstRouted = co_await large(true, false);
    const bool firstDirect = co_await large(false, false);
    if (!firstRouted || !firstDirect)
        co_return 1;
    // OvHttp::sendDirect itself, once: what the app's own direct request makes of this answer.
    const std::optional<Sample> plainDirect = co_await direct(m_options.largeBytes, kLargeTimeout);
    // The unmeasured requests' marks go.
    const QList<pagemarks::Marks> largeWarmupMarks = co_await pagemarks::take(page);
    // Measured again after the large warmups. If it fails, only the large breakdown is left out.
    const std::optional<pagemarks::ClockOffset> largeOffset = co_await pagemarks::measureOffset(page, 50);
    for (int i = 0; i < m_options.largeRuns; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            // The same alternation as the small runs: routed first on even i, direct first on odd
            // i.
            const bool viaPage = (turn == 0) == (i % 2 == 0);
            const bool ok = co_await large(viaPage, true);
            if (!ok)
                co_return 1;
        }
    }
    const QList<pagemarks::Marks> largeMarks = co_await pagemarks::take(page);

    // The client's handling alone, with its own memory peak.
    const QString largeEnvelope = handlerreplay::fetchEnvelope(origin, 1, 200, m_lastRoutedBody);
    // The envelope already holds the body, so the client's copy is released before the replay
    // measures its memory peak.
    m_lastRoutedBody.clear();
    const handlerreplay::Cost largeHandler = handlerreplay::replay(largeEnvelope, m_server.url(), 1);

    // main() makes largeRuns at least 1, and each run counts one routed request, so front()
    // exists.
    const qint64 body = m_largeRouted.front().bodyBytes;
    std::vector<double> routedRate, directRate, routedLarge, directLarge;
    for (const Sample &s : m_largeRouted) {
        // For example, 52428800 bytes in 500 ms is 50 MiB over 0.5 s, or 100 MiB/s.
        routedRate.push_back(double(s.bodyBytes) / kMiB / (s.totalMs() / 1000));
        routedLarge.push_back(s.totalMs());
    }
    for (const Sample &s : m_largeDirect) {
        directRate.push_back(double(s.bodyBytes) / kMiB / (s.totalMs() / 1000));
        directLarge.push_back(s.totalMs());
    }
    std::printf("route: large answer (%lld bytes = %.1f MiB of JSON), %d requests each, taking turns\n",
                static_cast<long long>(body), double(body) / kMiB, m_options.largeRuns);
    std::printf("  through the page  median %8.1f ms, %6.1f MiB/s (min %.1f, max %.1f MiB/s)\n", medianOf(routedLarge),
                medianOf(routedRate), stats(routedRate).min, stats(routedRate).max);
    std::printf("  direct            median %8.1f ms, %6.1f MiB/s (min %.1f, max %.1f MiB/s), Content-Encoding %s\n",
                medianOf(directLarge), medianOf(directRate), stats(directRate).min, stats(directRate).max,
                qPrintable(m_largeDirect.front().encoding.isEmpty() ? QStringLiteral("identity")
                                                                    : m_largeDirect.front().encoding));
    std::printf("  throughput ratio (page / direct) %.2f\n", medianOf(routedRate) / medianOf(directRate));
    std::printf("  (direct: OvHttp::sendDirect's request and http::send, with Qt's decompression guard off; "
                "OvHttp::sendDirect itself got %s)\n",
                plainDirect ? qPrintable(QStringLiteral("HTTP 200 and %1 of the %2 bytes, in %3 ms")
                                             .arg(plainDirect->bodyBytes)
                                             .arg(body)
                                             .arg(plainDirect->totalMs(), 0, 'f', 1))
                            : "no answer");

    // Gives -1 when either reading is missing; such entries stay in the lists the medians are
    // taken over.
    const auto growth = [](qint64 peak, qint64 base) {
        return peak < 0 || base < 0 ? -1.0 : double(peak - base) / kMiB;
    };
    const auto printMemory = [&](const char *what, const std::vector<Memory> &list) {
        std::vector<double> hwm, sampled, rendererHwm, rendererSampled;
        for (const Memory &m : list) {
            hwm.push_back(growth(m.peakBytes, m.baseBytes));
            sampled.push_back(growth(m.sampledBytes, m.baseBytes));
            rendererHwm.push_back(growth(m.rendererPeakBytes, m.rendererBaseBytes));
            rendererSampled.push_back(growth(m.rendererSampledBytes, m.rendererBaseBytes));
        }
        // The largest VmHWM growth among the counted runs.
        const double worst = stats(hwm).max;
        // The "x the body" figure is the median growth in bytes over the body's bytes: 100 MiB of
        // growth for a 50 MiB body prints 2.0x.
        std::printf(
            "  %-17s client peak growth %7.1f MiB (%.1fx the body; worst run %.1f MiB, sampled every 1 ms %.1f MiB)"
            " from %.0f MiB resident; renderer %.1f MiB (sampled %.1f)\n",
            what, medianOf(hwm), medianOf(hwm) * kMiB / double(body), worst, medianOf(sampled),
            double(list.front().baseBytes) / kMiB, medianOf(rendererHwm), medianOf(rendererSampled));
    };
    printMemory("through the page", m_routedMemory);
    printMemory("direct", m_directMemory);
    std::printf("  client handler alone (replayed) peak growth %.1f MiB (%.1fx the body)\n",
                double(largeHandler.peakGrowthBytes) / kMiB, double(largeHandler.peakGrowthBytes) / double(body));
    // Judged by the first routed run's reset; a refused reset there points the reader to the
    // sampled figures.
    std::printf("  memory: VmHWM from /proc/PID/status after \"5\" into clear_refs just before each request%s\n",
                m_routedMemory.front().peakBytes < 0 ? " (refused here: read the sampled figures)" : "");
    // Skipped when the second clock reading failed, since the crossings need an offset.
    if (largeOffset)
        printBreakdown("through the page", m_largeRouted, largeMarks, *largeOffset, largeHandler, false);
    printEncodings(devbox);
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // QTemporaryDir removes the directory and its contents when main returns.
    QTemporaryDir home;
    freshhome::prepare(home.path());
    QApplication application(argc, argv);
    freshhome::nameApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption smallRuns(QStringLiteral("small-runs"),
                                       QStringLiteral("Small requests each (default 200)."), QStringLiteral("N"),
                                       QStringLiteral("200"));
    const QCommandLineOption smallPad(QStringLiteral("small-pad"),
                                      QStringLiteral("Padding of the small answer, in bytes (default 900)."),
                                      QStringLiteral("BYTES"), QStringLiteral("900"));
    const QCommandLineOption largeRuns(QStringLiteral("large-runs"), QStringLiteral("Large requests each (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption largeBytes(QStringLiteral("large-bytes"),
                                        QStringLiteral("Padding of the large answer (default 52428800)."),
                                        QStringLiteral("BYTES"), QStringLiteral("52428800"));
    const QCommandLineOption warmup(QStringLiteral("warmup"),
                                    QStringLiteral("Unmeasured small requests each first (default 20)."),
                                    QStringLiteral("N"), QStringLiteral("20"));
    parser.addOptions({smallRuns, smallPad, largeRuns, largeBytes, warmup});
    parser.process(application);
    Options options;
    // Values that are not numbers parse as 0 and are clamped: runs to at least 1, pad and warmup
    // to at least 0, and the large body to at least 1 byte.
    options.smallRuns = std::max(1, parser.value(smallRuns).toInt());
    options.smallPad = std::max(0, parser.value(smallPad).toInt());
    options.largeRuns = std::max(1, parser.value(largeRuns).toInt());
    options.largeBytes = std::max<qint64>(1, parser.value(largeBytes).toLongLong());
    options.warmup = std::max(0, parser.value(warmup).toInt());

    // The program's backends: the session's secret store, where the shell looks for a saved session.
    registerBackends();
    // run() replaces this server with the devbox's address before the first request.
    RouteBench bench(options, OrvaneServer());
    // Runs the coroutine to its end on the Qt event loop and returns its exit code: 0 on success,
    // 1 on any failure.
    return QCoro::waitFor(bench.run());
}

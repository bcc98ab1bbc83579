// status_bench: what the "Box status" screen costs. bench/run-status runs it inside the test environment.
//
//   status_bench [--seconds N] [--repaint-seconds N] [--paints N]
//
// One client process: a devbox, the program's navigation stack with a real WindowsWebScreen signed in on
// the devbox's page. First N seconds of the web shell alone, then N seconds with the StatusScreen pushed
// on top as the shell's menu pushes it, polling on the real clock through the page. CPU of the client
// (getrusage) and of the web engine's processes (/proc) in each window. Then the cost of one applied
// answer on the screen (from StatusPoller::changed to its repaint finished, thread CPU time), the
// screen's whole repaint, and a bare QWidget painting the same content with QPainter.
#include "Backends.h"
#include "DevboxProcess.h"
#include "bare_status_painting.h"
#include "emit_stamp.h"
#include "fresh_home.h"
#include "process_cpu.h"
#include "screens/status/StatusScreen.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/status/StatusEndpoints.h"
#include "services/status/StatusPoller.h"
#include "stamped_script.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace std::chrono_literals;
using stampedscript::nowMs;

namespace {

constexpr auto kPageTimeout = 45s;
// After sign-in, and after the screen shows its content, before anything is measured.
constexpr auto kSettle = 5s;

struct Options {
    int seconds = 60;
    int repaintSeconds = 60;
    int paints = 200;
};

struct Spread {
    double median = 0, p10 = 0, p90 = 0, min = 0, max = 0;
    size_t count = 0;
};

Spread spread(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const auto at = [&](double q) { return values[std::min(n - 1, size_t(q * double(n - 1) + 0.5))]; };
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.p10 = at(0.1);
    s.p90 = at(0.9);
    s.min = values.front();
    s.max = values.back();
    return s;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// Counts the paint events of one window's widgets (whether a forced repaint drew anything), and for
// where the time goes, the paint and timer events of the whole GUI thread by the receiver's class.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int paints() const { return m_paints; }
    void clearByClass() { m_byClass.clear(); }
    // "Paint QLabel 12, Timer QWidgetAnimator 3, ...": the most frequent first, at most `most`.
    QString byClass(int most) const
    {
        std::vector<std::pair<int, QString>> counts;
        for (auto it = m_byClass.begin(); it != m_byClass.end(); ++it)
            counts.emplace_back(it.value(), it.key());
        std::sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (size_t i = 0; i < counts.size() && int(i) < most; ++i)
            out << QStringLiteral("%1 %2").arg(counts[i].second).arg(counts[i].first);
        return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            ++m_paints;
        if (paint || event->type() == QEvent::Timer)
            ++m_byClass[QLatin1String(paint ? "paint " : "timer ") + QLatin1String(watched->metaObject()->className())];
        return false;
    }

private:
    QWidget *m_window;
    int m_paints = 0;
    QHash<QString, int> m_byClass;
};

// The widget repaint pending for every window, now: the paint events and the flush to the X server.
// Widgets post one update request to their window and paint what is dirty when it arrives.
void paintPendingNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

class StatusBench {
public:
    explicit StatusBench(const Options &options)
        : m_options(options)
    {
    }
    QCoro::Task<int> run();

private:
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout);
    void printWindow(const char *name, const proccpu::Usage &usage) const;
    double percentOfCore(const proccpu::Usage &usage) const
    {
        return (usage.client + usage.engine) / usage.wallSeconds * 100;
    }

    Options m_options;
    int m_pages = 0;
};

QCoro::Task<bool> StatusBench::waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    const double until = nowMs() + double(timeout.count());
    while (!done()) {
        if (nowMs() > until)
            co_return false;
        co_await QCoro::sleepFor(20ms);
    }
    co_return true;
}

void StatusBench::printWindow(const char *name, const proccpu::Usage &usage) const
{
    const double perMinute = 60 / usage.wallSeconds;
    std::printf("  %-34s %6.2f %% of a core: client %6.3f s, web engine %6.3f s (%d processes) per minute"
                " (over %.1f s; the devbox, not counted, %.3f s)\n",
                name, percentOfCore(usage), usage.client * perMinute, usage.engine * perMinute, usage.engineProcesses,
                usage.wallSeconds, usage.others * perMinute);
    std::printf("  %-34s client threads that spent the most in it: %s\n", "",
                qPrintable(usage.busiestThreads.isEmpty() ? QStringLiteral("none above 0") : usage.busiestThreads));
}

QCoro::Task<int> StatusBench::run()
{
    const QString loadBefore = loadAverage();
    DevboxProcess devbox;
    QString error;
    if (!devbox.start({}, 0, false, &error)) {
        std::fprintf(stderr, "status_bench: the devbox did not start: %s\n", qPrintable(error));
        co_return 1;
    }
    const OrvaneServer server(QStringLiteral("Orvane Edge"), QStringLiteral("127.0.0.1"), devbox.port());

    // The program's stack: the status screen goes on top of the shell as the shell's menu puts it there.
    Navigator navigator;
    navigator.resize(1100, 720);
    navigator.show();
    auto *shell = new WindowsWebScreen(server, QStringLiteral("Orvane Edge Home"));
    QObject::connect(shell, &WindowsWebScreen::navigationCompleted, shell, [this] { ++m_pages; });
    navigator.push(shell);
    const bool first = co_await waitUntil([this] { return m_pages > 0; }, kPageTimeout);
    // The devbox's sign-in form, filled in as the demo user (whose password is its name).
    bool signedIn = false;
    if (first) {
        const int before = m_pages;
        const QVariant ignored =
            co_await runPageScript(shell->page(),
                                   QStringLiteral("document.getElementById('user').value='demo';"
                                                  "document.getElementById('password').value='demo';"
                                                  "document.getElementById('signIn').submit();"));
        signedIn = co_await waitUntil([this, before] { return m_pages > before; }, kPageTimeout);
    }
    if (!signedIn || shell->page()->url().path() == QStringLiteral("/login")) {
        std::fprintf(stderr, "status_bench: could not sign in in the web shell (%s)\n",
                     qPrintable(shell->page()->url().toString()));
        co_return 1;
    }
    co_await QCoro::sleepFor(kSettle);

    const auto window = std::chrono::seconds(m_options.seconds);
    EventCounter counter(&navigator);
    proccpu::Meter meter;
    meter.start();
    co_await QCoro::sleepFor(window);
    const proccpu::Usage alone = meter.stop();
    const QString aloneEvents = counter.byClass(6);

    // The menu's entry, as a user picks it.
    shell->onMenu(TopBar::MenuAction::Status);
    QPointer<StatusScreen> screen = qobject_cast<StatusScreen *>(navigator.top());
    if (!screen) {
        std::fprintf(stderr, "status_bench: the menu's entry pushed no status screen\n");
        co_return 1;
    }
    const bool content = co_await waitUntil(
        [&] { return screen && screen->body() == CompanionFrame::Body::Content && !navigator.transitionRunning(); },
        kPageTimeout);
    if (!content) {
        std::fprintf(stderr, "status_bench: the status screen showed no statistics (%s)\n",
                     screen ? qPrintable(screen->message()) : "gone");
        co_return 1;
    }

    // Every applied answer: from the start of changed() (before the screen's redraw) to the repaint it
    // caused, done here instead of on the next turn of the event loop.
    struct Sample {
        double cpuMs;
        int paints;
    };
    std::vector<Sample> applied;
    emitstamp::watch(screen->poller());
    QObject::connect(screen->poller(), &StatusPoller::changed, screen, [&] {
        const double began = emitstamp::lastBegin();
        const int paintsBefore = counter.paints();
        paintPendingNow();
        const double ended = proccpu::threadSeconds();
        if (began >= 0)
            applied.push_back({(ended - began) * 1000, counter.paints() - paintsBefore});
    });
    co_await QCoro::sleepFor(kSettle);
    applied.clear();
    const auto statsBefore = devbox.requestsFor(statusapi::kStats).size();

    counter.clearByClass();
    meter.start();
    co_await QCoro::sleepFor(window);
    const proccpu::Usage withStatus = meter.stop();
    const QString statusEvents = counter.byClass(8);
    const QList<QJsonObject> stats = devbox.requestsFor(statusapi::kStats).mid(statsBefore);
    const auto throughPage = std::count_if(stats.begin(), stats.end(), [](const QJsonObject &request) {
        return DevboxProcess::headerPresent(request, QStringLiteral("sec-fetch-mode"));
    });
    co_await QCoro::sleepFor(std::chrono::seconds(m_options.repaintSeconds));
    emitstamp::watch(nullptr);
    if (!screen) {
        std::fprintf(stderr, "status_bench: the status screen went away\n");
        co_return 1;
    }

    // The screen's whole repaint with the same content, and the bare widget's, measured the same way.
    std::vector<double> whole, bare;
    int wholePaints = 0;
    for (int i = 0; i < m_options.paints; ++i) {
        screen->update();
        const int paintsBefore = counter.paints();
        const double began = proccpu::threadSeconds();
        paintPendingNow();
        whole.push_back((proccpu::threadSeconds() - began) * 1000);
        wholePaints = counter.paints() - paintsBefore;
    }
    BareStatusPainting floor;
    floor.copyFrom(screen);
    floor.setWindowTitle(QStringLiteral("bare"));
    floor.show();
    const bool exposed = co_await waitUntil([&] { return floor.paints() > 0; }, 10s);
    if (!exposed) {
        std::fprintf(stderr, "status_bench: the bare widget was never painted\n");
        co_return 1;
    }
    for (int i = 0; i < m_options.paints; ++i) {
        floor.update();
        const int paintsBefore = floor.paints();
        const double began = proccpu::threadSeconds();
        paintPendingNow();
        const double ended = proccpu::threadSeconds();
        if (floor.paints() > paintsBefore)
            bare.push_back((ended - began) * 1000);
    }

    std::printf("status: CPU per minute, client (getrusage) + web engine processes (/proc), %d s each, real clock\n",
                m_options.seconds);
    printWindow("web shell alone, signed in", alone);
    printWindow("status screen on top, polling", withStatus);
    std::printf(
        "  difference (status screen's cost)  %6.2f %% of a core (client %+.3f s, web engine %+.3f s per minute)\n",
        percentOfCore(withStatus) - percentOfCore(alone),
        withStatus.client * 60 / withStatus.wallSeconds - alone.client * 60 / alone.wallSeconds,
        withStatus.engine * 60 / withStatus.wallSeconds - alone.engine * 60 / alone.wallSeconds);
    std::printf("  GUI thread's paint and timer events, shell alone: %s\n", qPrintable(aloneEvents));
    std::printf("  GUI thread's paint and timer events, status on top: %s\n", qPrintable(statusEvents));
    std::printf("  polls while measured: %lld of /stats, %lld of them through the page (Sec-Fetch-Mode sent)\n",
                qlonglong(stats.size()), qlonglong(throughPage));

    std::vector<double> drew, unchanged;
    for (const Sample &sample : applied)
        (sample.paints > 0 ? drew : unchanged).push_back(sample.cpuMs);
    const Spread a = spread(drew), u = spread(unchanged), w = spread(whole), b = spread(bare);
    std::printf("status: repaint cost, thread CPU time of the GUI thread, %dx%d\n", screen->width(), screen->height());
    std::printf(
        "  applied answer to repaint done   median %7.3f ms (p10 %.3f, p90 %.3f, min %.3f, max %.3f), %zu answers"
        " that repainted something\n",
        a.median, a.p10, a.p90, a.min, a.max, a.count);
    if (u.count)
        std::printf("  applied answer, nothing to paint median %7.3f ms, %zu answers\n", u.median, u.count);
    std::printf(
        "  whole screen repainted           median %7.3f ms (p10 %.3f, p90 %.3f), %zu times, %d widgets painted\n",
        w.median, w.p10, w.p90, w.count, wholePaints);
    std::printf("  bare QWidget, same content once  median %7.3f ms (p10 %.3f, p90 %.3f), %zu times, %d items drawn\n",
                b.median, b.p10, b.p90, b.count, floor.items());
    std::printf("  ratio (applied answer / bare) %.2f, (whole screen / bare) %.2f\n",
                b.median > 0 ? a.median / b.median : 0, b.median > 0 ? w.median / b.median : 0);
    std::printf("  load average %s before, %s after\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    freshhome::prepare(home.path());
    QApplication application(argc, argv);
    freshhome::nameApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of each CPU window (default 60)."), QStringLiteral("N"),
                                     QStringLiteral("60"));
    const QCommandLineOption repaintSeconds(QStringLiteral("repaint-seconds"),
                                            QStringLiteral("More polling after the second window, for more "
                                                           "repaint samples (default 60)."),
                                            QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption paints(
        QStringLiteral("paints"), QStringLiteral("Whole repaints of the screen and of the bare widget (default 200)."),
        QStringLiteral("N"), QStringLiteral("200"));
    parser.addOptions({seconds, repaintSeconds, paints});
    parser.process(application);
    Options options;
    options.seconds = std::max(1, parser.value(seconds).toInt());
    options.repaintSeconds = std::max(0, parser.value(repaintSeconds).toInt());
    options.paints = std::max(1, parser.value(paints).toInt());

    // The program's backends: the session's secret store, where the shell looks for a saved session.
    registerBackends();
    StatusBench bench(options);
    return QCoro::waitFor(bench.run());
}

// discovery_bench: opens the real server selection screen with the real mDNS browser and reports, on
// stdout, when a given appliance's card is listed (CLOCK_MONOTONIC, shared with the devbox that
// announces it) and how much CPU the process spends while the screen sits idle. bench/run-discovery
// drives it; every line it reads starts with "bench: ".
//
//   discovery_bench [--expect NAME] [--settle-ms MS] [--timeout-ms MS] [--idle-ms MS] [--caret-blink]
//   discovery_bench --cold --expect NAME [--timeout-ms MS]
//
// With --cold the appliance is already announced when the screen opens: the bench prints
// "bench: opening monotonic NS" just before it makes the screen, "bench: shown monotonic NS" once the
// screen's first frame is painted and flushed, and "bench: listed monotonic NS" when NAME's card is
// listed, then leaves. Nothing settles first: the card has to come from the answer to the screen's own
// first query. "realtime S" lines give the same moments on the wall clock, as a packet capture stamps
// packets.
//
// Lines: "bench: ready" once browsing has settled (start the announcer after it),
// "bench: listed monotonic NS" when a card named NAME is listed, and with --idle-ms
// "bench: idle cpu_ns C window_ns W" after an idle window that begins once the card (if expected) is
// listed and the scanning indication has ended. The address field has the focus when the screen opens,
// and its blinking caret repaints it twice a second, which costs about ten times what the browser does
// while idle; so the caret is steady unless --caret-blink asks for the screen exactly as a user has it.
#include "MdnsServiceBrowser.h"
#include "Platform.h"
#include "Theme.h"
#include "screens/ServerCard.h"
#include "screens/ServerSelectScreen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// For lining the bench's moments up with a packet capture, whose times are wall-clock times.
double realtimeSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::int64_t cpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval &tv) { return std::int64_t(tv.tv_sec) * 1000000000 + std::int64_t(tv.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

void say(const char *format, auto... values)
{
    std::printf("bench: ");
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout); // the script waits for these lines while we keep running
}

class DiscoveryBench : public QObject {
public:
    DiscoveryBench(ServerSelectScreen &screen, QString expected, int settleMs, int timeoutMs, int idleMs)
        : m_screen(screen)
        , m_expected(std::move(expected))
        , m_idleMs(idleMs)
    {
        // Connected after the screen's own redraw slot, so the cards are already rebuilt when this runs.
        connect(&m_screen.discovery(), &DiscoveryService::changed, this, &DiscoveryBench::onChanged);
        // Only steady-state browsing counts: start-up and the first queries are over before the announcer
        // is told to start.
        QTimer::singleShot(settleMs, Qt::PreciseTimer, this, [this, timeoutMs] {
            m_ready = true;
            say("ready");
            if (!m_expected.isEmpty()) {
                QTimer::singleShot(timeoutMs, Qt::PreciseTimer, this, [this] {
                    if (!m_listed) {
                        std::fprintf(stderr, "discovery_bench: no card for \"%s\" within the time limit\n",
                                     qPrintable(m_expected));
                        QCoreApplication::exit(1);
                    }
                });
            }
            proceed();
        });
    }

private:
    void onChanged()
    {
        if (m_listed || m_expected.isEmpty())
            return proceed();
        for (const ServerCard *card : m_screen.cards()) {
            if (card->server().name() == m_expected) {
                const std::int64_t now = monotonicNs();
                m_listed = true;
                say("listed monotonic %lld", static_cast<long long>(now));
                break;
            }
        }
        proceed();
    }

    // Moves on once the current stage is complete: listed, then (for --idle-ms) the idle window.
    void proceed()
    {
        if (!m_ready || m_idleStarted || (!m_expected.isEmpty() && !m_listed))
            return;
        if (m_idleMs <= 0) {
            // Leave from the event loop: the card's own paint is not part of "listed".
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
            return;
        }
        // The scanning ring animates; idle means after it stops (changed() reports the end).
        if (m_screen.discovery().scanning())
            return;
        m_idleStarted = true;
        // A moment for the repaint and deferred deletions the last change caused.
        QTimer::singleShot(1000, Qt::PreciseTimer, this, [this] {
            const std::int64_t cpu0 = cpuNs();
            const std::int64_t wall0 = monotonicNs();
            QTimer::singleShot(m_idleMs, Qt::PreciseTimer, this, [this, cpu0, wall0] {
                const std::int64_t cpu = cpuNs() - cpu0;
                const std::int64_t wall = monotonicNs() - wall0;
                say("idle cpu_ns %lld window_ns %lld", static_cast<long long>(cpu), static_cast<long long>(wall));
                QCoreApplication::exit(0);
            });
        });
    }

    ServerSelectScreen &m_screen;
    QString m_expected;
    int m_idleMs = 0;
    bool m_ready = false;
    bool m_listed = false;
    bool m_idleStarted = false;
};

// Calls a hook after every event that came from the event loop itself, once everything it caused
// synchronously (a window's paint and the flush of its backing store) is done.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void()> afterEvent;

    bool notify(QObject *receiver, QEvent *event) override
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0 && afterEvent)
            afterEvent();
        return result;
    }

private:
    int m_depth = 0;
};

// The cold open: the screen's first frame, then the card of an appliance announced long before.
class ColdOpen : public QObject {
public:
    ColdOpen(BenchApplication &application, ServerSelectScreen &screen, QString expected, int timeoutMs)
        : m_screen(screen)
        , m_expected(std::move(expected))
    {
        m_screen.installEventFilter(this);
        // The first frame is shown once the event that painted it has been handled.
        application.afterEvent = [this] {
            if (m_painted && !m_shownNs) {
                m_shownNs = monotonicNs();
                say("shown monotonic %lld", static_cast<long long>(m_shownNs));
                say("shown realtime %.6f", realtimeSeconds());
                finishIfDone();
            }
        };
        connect(&m_screen.discovery(), &DiscoveryService::changed, this, &ColdOpen::onChanged);
        QTimer::singleShot(timeoutMs, Qt::PreciseTimer, this, [this] {
            std::fprintf(stderr, "discovery_bench: %s within the time limit\n",
                         m_shownNs ? "no card listed" : "the screen was never painted");
            QCoreApplication::exit(1);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_screen && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    void onChanged()
    {
        if (m_listedNs)
            return;
        for (const ServerCard *card : m_screen.cards()) {
            if (card->server().name() == m_expected) {
                m_listedNs = monotonicNs();
                say("listed monotonic %lld", static_cast<long long>(m_listedNs));
                say("listed realtime %.6f", realtimeSeconds());
                finishIfDone();
                return;
            }
        }
    }

    // A card listed before the first frame is in that frame: both lines are printed either way.
    void finishIfDone()
    {
        if (m_shownNs && m_listedNs)
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
    }

    ServerSelectScreen &m_screen;
    QString m_expected;
    bool m_painted = false;
    std::int64_t m_shownNs = 0;
    std::int64_t m_listedNs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication application(argc, argv);
    // As the program names itself, so preferences land where its own would (under XDG_CONFIG_HOME).
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption expect(QStringLiteral("expect"), QStringLiteral("Appliance name to wait for."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption settle(QStringLiteral("settle-ms"),
                                    QStringLiteral("Browsing time before \"ready\" (default 2000)."),
                                    QStringLiteral("MS"), QStringLiteral("2000"));
    const QCommandLineOption timeout(QStringLiteral("timeout-ms"),
                                     QStringLiteral("Give up on the card after this (default 15000)."),
                                     QStringLiteral("MS"), QStringLiteral("15000"));
    const QCommandLineOption idle(QStringLiteral("idle-ms"), QStringLiteral("Measure CPU over an idle window."),
                                  QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption caretBlink(QStringLiteral("caret-blink"),
                                        QStringLiteral("Keep the text caret blinking (the desktop default)."));
    const QCommandLineOption cold(QStringLiteral("cold"),
                                  QStringLiteral("Open the screen with the appliance announced already."));
    parser.addOptions({expect, settle, timeout, idle, caretBlink, cold});
    parser.process(application);

    theme::apply(application);
    if (!parser.isSet(caretBlink))
        QApplication::setCursorFlashTime(0); // a steady caret, as desktops offer as a setting
    // The program's registration, unchanged: the real browser on real sockets.
    platform::registerServiceBrowser(QStringLiteral("mdns"), [] { return std::make_unique<MdnsServiceBrowser>(); });

    if (parser.isSet(cold)) {
        if (!parser.isSet(expect)) {
            std::fprintf(stderr, "discovery_bench: --cold needs --expect NAME\n");
            return 2;
        }
        say("opening monotonic %lld", static_cast<long long>(monotonicNs()));
        say("opening realtime %.6f", realtimeSeconds());
        ServerSelectScreen screen;
        ColdOpen open(application, screen, parser.value(expect), parser.value(timeout).toInt());
        screen.resize(1500, 930);
        screen.show();
        return application.exec();
    }

    ServerSelectScreen screen;
    screen.resize(1500, 930);
    screen.show();
    DiscoveryBench bench(screen, parser.value(expect), parser.value(settle).toInt(), parser.value(timeout).toInt(),
                         parser.value(idle).toInt());
    return application.exec();
}

// The silence between two tracks as heard: the null sink's monitor is recorded with parec (Qt 6.4 does
// not offer monitor sources) while a player goes from one tone to the next. The app's player (two
// QMediaPlayers taking turns) runs next to a bare QMediaPlayer that switches its source at the end of
// media. run-music-gap runs it inside the test environment.
#include "ToneFile.h"
#include "qt/QtAudioPlayer.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr int kRateHz = tonefile::kRateHz;
// A sample above this is sound; the tones' zero crossings dip below it for one sample at most.
constexpr int kSoundThreshold = 600;
constexpr int kLimitMs = 20000;
// The two tones' sound without a gap, less a little for their edges.
constexpr double kBothTonesMs = 1950;

struct Gap {
    double ms = 0; // the longest silence between the first and the last sound
    double soundMs = 0; // first sound to last sound
};

// The monitor of the null sink as raw 16-bit mono samples at 48 kHz.
class MonitorRecording {
public:
    bool start()
    {
        m_parec.setProgram(QStringLiteral("parec"));
        m_parec.setArguments({QStringLiteral("-d"), QStringLiteral("nullsink.monitor"), QStringLiteral("--raw"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRateHz),
                              QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=5")});
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput,
                         [this] { m_bytes += m_parec.readAllStandardOutput(); });
        m_parec.start();
        if (!m_parec.waitForStarted(5000))
            return false;
        // Recording once the first samples come.
        const QDeadlineTimer deadline(5000);
        while (m_bytes.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !m_bytes.isEmpty();
    }

    QByteArray stop()
    {
        m_parec.terminate();
        m_parec.waitForFinished(5000);
        m_bytes += m_parec.readAllStandardOutput();
        return m_bytes;
    }

private:
    QProcess m_parec;
    QByteArray m_bytes;
};

std::optional<Gap> measure(const QByteArray &bytes)
{
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) > kSoundThreshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return std::nullopt;
    qsizetype longest = 0;
    qsizetype run = 0;
    for (qsizetype i = first; i <= last; ++i) {
        run = std::abs(int(samples[i])) > kSoundThreshold ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return Gap{1000.0 * double(longest) / kRateHz, 1000.0 * double(last - first + 1) / kRateHz};
}

bool waitFor(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(kLimitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Lets the sink's last samples reach the monitor before the recording stops.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

std::optional<Gap> runApp(const QUrl &a, const QUrl &b)
{
    MonitorRecording recording;
    if (!recording.start())
        return std::nullopt;
    platform::QtAudioPlayer player;
    player.setPlaylist({a, b}, 0, 0ms);
    player.play();
    const bool done = waitFor([&] { return player.processingState() == platform::ProcessingState::Completed; });
    settle();
    const QByteArray bytes = recording.stop();
    if (!done)
        return std::nullopt;
    return measure(bytes);
}

std::optional<Gap> runBare(const QUrl &a, const QUrl &b)
{
    MonitorRecording recording;
    if (!recording.start())
        return std::nullopt;
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    bool finished = false;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia)
            return;
        if (player.source() == a) {
            player.setSource(b);
            player.play();
        } else {
            finished = true;
        }
    });
    player.setSource(a);
    player.play();
    const bool done = waitFor([&] { return finished; });
    settle();
    const QByteArray bytes = recording.stop();
    if (!done)
        return std::nullopt;
    return measure(bytes);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 10;
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    if (runsAt >= 0 && runsAt + 1 < args.size())
        runs = std::max(1, args.at(runsAt + 1).toInt());

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.wav"));
    const QString second = dir.filePath(QStringLiteral("b.wav"));
    if (!dir.isValid() || !tonefile::write(first, 440, 1000ms) || !tonefile::write(second, 660, 1000ms)) {
        std::fprintf(stderr, "gap_bench: cannot write the tones\n");
        return 1;
    }
    const QUrl a = QUrl::fromLocalFile(first);
    const QUrl b = QUrl::fromLocalFile(second);

    QTextStream out(stdout);
    QList<double> appGaps;
    QList<double> bareGaps;
    // One unmeasured run of each first: GStreamer's plug-in registry and PulseAudio warm up.
    runApp(a, b);
    runBare(a, b);
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Gap> mine = runApp(a, b);
        const std::optional<Gap> bare = runBare(a, b);
        if (!mine || !bare) {
            std::fprintf(stderr, "gap_bench: run %d did not complete or recorded no sound\n", run);
            return 1;
        }
        // Both tones must have been heard whole; now and then the recording holds one only (seen with
        // the bare player too): such a run is shown and left out.
        if (mine->soundMs < kBothTonesMs || bare->soundMs < kBothTonesMs) {
            out << QStringLiteral("run %1: left out, one tone missing (app sound %2 ms, bare sound %3 ms)\n")
                       .arg(run, 2)
                       .arg(mine->soundMs, 0, 'f', 0)
                       .arg(bare->soundMs, 0, 'f', 0);
            continue;
        }
        appGaps.append(mine->ms);
        bareGaps.append(bare->ms);
        out << QStringLiteral("run %1: app gap %2 ms (sound %3 ms), bare gap %4 ms (sound %5 ms)\n")
                   .arg(run, 2)
                   .arg(mine->ms, 6, 'f', 1)
                   .arg(mine->soundMs, 6, 'f', 0)
                   .arg(bare->ms, 6, 'f', 1)
                   .arg(bare->soundMs, 6, 'f', 0);
        out.flush();
    }
    if (appGaps.isEmpty()) {
        std::fprintf(stderr, "gap_bench: no run heard both tones\n");
        return 1;
    }
    const double appMedian = median(appGaps);
    const double bareMedian = median(bareGaps);
    out << QStringLiteral("gap: app median %1 ms (min %2, max %3), bare QMediaPlayer median %4 ms (min %5, max %6), "
                          "ratio %7\n")
               .arg(appMedian, 0, 'f', 1)
               .arg(*std::min_element(appGaps.begin(), appGaps.end()), 0, 'f', 1)
               .arg(*std::max_element(appGaps.begin(), appGaps.end()), 0, 'f', 1)
               .arg(bareMedian, 0, 'f', 1)
               .arg(*std::min_element(bareGaps.begin(), bareGaps.end()), 0, 'f', 1)
               .arg(*std::max_element(bareGaps.begin(), bareGaps.end()), 0, 'f', 1)
               .arg(bareMedian > 0 ? QString::number(appMedian / bareMedian, 'f', 2) : QStringLiteral("n/a"));
    out << QStringLiteral("     %1 runs each, two 1 s tones (440 Hz, 660 Hz) from local WAV files, silence "
                          "recorded on the null sink's monitor\n")
               .arg(runs);
    return 0;
}

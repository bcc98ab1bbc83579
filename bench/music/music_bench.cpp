// The track downloader next to curl: one large devbox track fetched by both, alternating, with the
// downloader's resident memory sampled every millisecond; then a download cut half-way and resumed,
// checked against the devbox's request log.
#include "DevboxProcess.h"
#include "process_memory.h"

#include "services/music/TrackDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Sent as the mkey query parameter of the track URL built in main().
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
const QString kTrack = QStringLiteral("/music/large.wav");
// Bytes per MiB, so that bytes / kMiB / seconds gives MiB/s.
constexpr double kMiB = 1024.0 * 1024.0;

// Sorts a copy and takes the middle value, or the mean of the two middle values: {3, 1, 2} gives
// 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Streams the whole file through the hash and returns the hex digest, or an empty array when the
// file cannot be opened or read.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// What one TrackDownload run gave: ok and error are copied from its DownloadOutcome.
struct Run {
    bool ok = false;
    QString error;
    double seconds = 0;
    qint64 growthBytes = 0; // peak resident during the run over resident before it
    qint64 firstReported = -1; // the first progress figure: where the run started
};

// Runs one TrackDownload to the end, timing it and sampling this process's resident memory while
// it runs.
Run downloadOnce(const QUrl &url, const QString &path)
{
    Run run;
    TrackDownload download(url, path);
    // Keeps only the first progress figure. The download is the connection's context, so the
    // connection ends with it.
    QObject::connect(&download, &TrackDownload::progress, &download, [&run](qint64 received, qint64) {
        if (run.firstReported < 0)
            run.firstReported = received;
    });
    // Resident size is taken before the sampler starts, so growthBytes is the sampler's figure
    // minus this baseline.
    const qint64 before = procmem::residentBytes();
    procmem::RssSampler sampler({QCoreApplication::applicationPid()});
    QElapsedTimer timer;
    timer.start();
    // waitFor runs an event loop until the coroutine ends, so progress signals are delivered
    // during the wait.
    const DownloadOutcome outcome = QCoro::waitFor(download.run());
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.growthBytes = sampler.stop().front() - before;
    run.ok = outcome.ok;
    run.error = outcome.error;
    return run;
}

// Returns curl's wall time in seconds, or -1 when curl crashed or exited non-zero; -f makes HTTP
// errors a non-zero exit.
double curlOnce(const QUrl &url, const QString &path)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), path, url.toString()});
    // -1 means no timeout: a stalled curl blocks the bench.
    curl.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0 ? seconds : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    int mib = 1024;
    const QStringList args = app.arguments();
    // Reads flag/value pairs from index 1; i + 1 < size makes sure each flag has a value. A value
    // of 0 or a non-number (toInt gives 0) becomes 1.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--mib"))
            mib = std::max(1, args[i + 1].toInt());
    }
    QTextStream out(stdout);

    DevboxProcess devbox;
    QString error;
    if (!devbox.start({QStringLiteral("--music-large-mib"), QString::number(mib)}, 0, false, &error)) {
        out << "music bench: the devbox did not start: " << error << Qt::endl;
        return 1;
    }
    QTemporaryDir dir;
    const QString appFile = dir.filePath(QStringLiteral("app.wav"));
    const QString curlFile = dir.filePath(QStringLiteral("curl.wav"));
    // The devbox's port, then the track path, then the key as the mkey query.
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2?mkey=%3")
                 .arg(devbox.port())
                 .arg(kTrack, QString::fromLatin1(kAccessKey)));
    // The expected size of the track: 1024 MiB gives 1073741824 bytes.
    const double bytes = double(mib) * kMiB;

    std::vector<double> appSeconds, curlSeconds, growth;
    // One unmeasured download of each first: the same warm page cache for both.
    curlOnce(url, curlFile);
    QFile::remove(curlFile);
    downloadOnce(url, appFile);
    QFile::remove(appFile);
    // Each round runs the app, then curl, so any drift in machine state hits both about equally.
    for (int i = 0; i < runs; ++i) {
        const Run app = downloadOnce(url, appFile);
        const double curl = curlOnce(url, curlFile);
        if (!app.ok || curl < 0) {
            out << "music bench: run " << i + 1 << " failed: " << (app.ok ? QStringLiteral("curl") : app.error)
                << Qt::endl;
            return 1;
        }
        // Both copies must hash the same; a mismatch stops the bench with exit code 1.
        const bool same = sha256Of(appFile) == sha256Of(curlFile);
        out << QString::asprintf("run %2d: app %7.1f MiB/s (resident +%5.1f MiB), curl %7.1f MiB/s, %s", i + 1,
                                 bytes / kMiB / app.seconds, app.growthBytes / kMiB, bytes / kMiB / curl,
                                 same ? "same bytes" : "DIFFERENT BYTES")
            << Qt::endl;
        if (!same)
            return 1;
        appSeconds.push_back(app.seconds);
        curlSeconds.push_back(curl);
        growth.push_back(double(app.growthBytes));
        // Both files are removed so the next round's downloads do not find this round's files.
        QFile::remove(appFile);
        QFile::remove(curlFile);
    }
    // Rates come from the median times: 1024 MiB in a median of 2 s gives 512 MiB/s.
    const double appRate = bytes / kMiB / median(appSeconds);
    const double curlRate = bytes / kMiB / median(curlSeconds);
    out << QString::asprintf("download: app median %.1f MiB/s, curl median %.1f MiB/s, ratio %.2f; resident growth "
                             "at most %.1f MiB",
                             appRate, curlRate, appRate / curlRate,
                             *std::max_element(growth.begin(), growth.end()) / kMiB)
        << Qt::endl;

    // Cut half-way, then resumed: the second request asks for the rest only, and the file is whole.
    devbox.setFault(kTrack, QJsonObject{{QStringLiteral("mode"), QStringLiteral("cut")}});
    // With the cut fault set, this run should fail part-way and leave its partial bytes in
    // app.wav.part.
    const Run cut = downloadOnce(url, appFile);
    const qint64 partBytes = QFile(appFile + QStringLiteral(".part")).size();
    devbox.clearFault(kTrack);
    const Run resumed = downloadOnce(url, appFile);
    // The resumed download made the last logged request for the track, since curl runs only
    // afterwards. Its Range header shows where the resume began.
    const QJsonObject last = devbox.requestsFor(kTrack).last();
    const QString range = last.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Range")).toString();
    // curl's full, uncut copy is the reference the resumed file is hashed against.
    curlOnce(url, curlFile);
    const bool whole = resumed.ok && sha256Of(appFile) == sha256Of(curlFile);
    out << QString::asprintf("resume: cut after %.1f MiB (%s); resumed with \"%s\" -> %d, fetched %.1f MiB of %.1f "
                             "in %.2f s, %s",
                             partBytes / kMiB, cut.ok ? "not cut?" : "failed as it should", qPrintable(range),
                             last.value(QStringLiteral("status")).toInt(), (bytes - resumed.firstReported) / kMiB,
                             bytes / kMiB, resumed.seconds, whole ? "byte-exact" : "NOT THE SAME FILE")
        << Qt::endl;
    // Success needs three things: the resumed file matches curl's copy, the cut run failed, and
    // the resumed run's first progress figure equals the size of the .part file.
    return whole && !cut.ok && resumed.firstReported == partBytes ? 0 : 1;
}

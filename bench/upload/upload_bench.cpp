// upload_bench: a large file uploaded through the web shell's staged path, next to curl -F to the same
// devbox endpoint. bench/run-upload runs it inside the test environment.
//
//   upload_bench [--size-mib N] [--runs N] [--in-chunks]
//
// By default the page takes the picked file whole, backed by the file on disk; --in-chunks makes the
// page refuse that, so the file goes in as 6 MiB chunks of base64 text, as it does when the hand-over
// cannot land.
// One client process: a devbox, a real WindowsWebScreen signed in on its /upload page, the #bareUpload
// input clicked and the program's own file dialog answered with a generated file, as a user would. It
// reports the wall time from the pick to the page's done callback and to curl's exit, how the app's time
// splits between staging (0 to 40 %) and the browser's sending (40 to 100 %), the resident memory growth
// of the client and of the page's renderer, and what the web profile kept on disk meanwhile.
#include "Backends.h"
#include "DevboxProcess.h"
#include "chunk_cost.h"
#include "fresh_home.h"
#include "memory_timeline.h"
#include "page_marks.h"
#include "process_memory.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/WebUploads.h"
#include "screens/web/WindowsWebScreen.h"
#include "stamped_script.h"
#include "upload_marks.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using stampedscript::nowMs;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kSampleEvery = 10ms;
constexpr auto kPollEvery = 200ms;
constexpr auto kPageTimeout = 45s;
// How long after leaving the upload page its memory is read again.
constexpr auto kSettle = 10s;
constexpr int kChunkRounds = 5;

struct Options {
    qint64 sizeMib = 1024;
    int runs = 1;
    bool inChunks = false;
};

// Run in the upload page before the pick: the hand-over never arms, the chunks carry the file.
const char kRefuseHandOver[] =
    "Object.defineProperty(window,'__ovUpHandOver',{get:function(){return null;},set:function(){}});true";

// The file both uploads send, and what the devbox must report back for it.
struct Payload {
    QString path;
    qint64 bytes = 0;
    QString fnv1a64;
};

// What the devbox answered about the file it received.
struct Received {
    qint64 bytes = -1;
    QString fnv1a64;
};

struct AppRun {
    double totalMs = 0; // pick answered to the done callback
    double stagingMs = 0; // pick answered to the 40 % report: every chunk is in the page
    double stagedSignalMs = 0; // pick answered to WebUploads::staged (the last script returned)
    double firstSendProgressMs = 0; // 40 % to the browser's first upload progress event
    double sentMs = 0; // 40 % to the browser's 100 %
    double sendingMs = 0; // 40 % to done
    bool handedOver = false;
    int chunks = 0, merges = 0;
    double firstQuarterMs = -1; // pick answered to the 10 % report: the first quarter of the bytes staged
    double lastQuarterMs = -1; // 30 % to 40 %: the last quarter
    qint64 clientBase = 0, clientHwm = -1, clientSampled = -1, clientAtStaged = -1, clientAfter = -1;
    qint64 clientAfterReload = -1;
    qint64 rendererBase = -1, rendererSampled = -1, rendererStagingPeak = -1, rendererAfter = -1;
    qint64 clientStagingPeak = -1;
    uploadmemory::DiskUse disk;
    Received received;
    double offsetUncertaintyMs = 0;
    QString renderer;
};

struct CurlRun {
    double totalMs = 0;
    Received received;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(qint64 bytes)
{
    return double(bytes) / kMiB;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// Bytes that no compression or deduplication along the way could shrink: xorshift64, a new seed per MiB.
std::optional<Payload> writePayload(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    constexpr qint64 kBlockBytes = 1024 * 1024;
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    std::uint64_t checksum = 14695981039346656037ULL;
    for (qint64 at = 0; at < bytes; at += kBlockBytes) {
        const qint64 length = std::min(kBlockBytes, bytes - at);
        std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ std::uint64_t(at);
        for (qint64 i = 0; i < length; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, std::min<qint64>(8, length - i));
        }
        for (qint64 i = 0; i < length; ++i) {
            checksum ^= static_cast<unsigned char>(block[i]);
            checksum *= 1099511628211ULL;
        }
        if (file.write(block.constData(), length) != length)
            return std::nullopt;
    }
    // On disk before anything is timed: writeback must not fall into either upload.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return std::nullopt;
    return Payload{path, bytes, QStringLiteral("%1").arg(checksum, 16, 16, QLatin1Char('0'))};
}

// Which process the renderer is: its type switch and its line of parents up to the client, from /proc.
QString describeProcess(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Chromium rewrites a forked process's command line as one line with spaces.
    QString type = QStringLiteral("no --type");
    for (const QByteArray &argument : cmdline.readAll().replace('\0', ' ').split(' '))
        if (argument.startsWith("--type="))
            type = QString::fromLatin1(argument);
    const auto parentOf = [](qint64 child) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return qint64(-1);
        // The parent is the second field after the name in parentheses.
        const QByteArray fields = stat.readAll();
        return fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    };
    QStringList line;
    for (qint64 at = parentOf(pid); at > 1 && line.size() < 4; at = parentOf(at)) {
        line << QString::number(at);
        if (at == QCoreApplication::applicationPid())
            break;
    }
    return QStringLiteral("pid %1, %2, parents %3 (the client is %4)")
        .arg(pid)
        .arg(type, line.join(QStringLiteral(" < ")))
        .arg(QCoreApplication::applicationPid());
}

// The devbox's JSON answer about the upload: the first file's size and checksum.
Received receivedFrom(const QByteArray &answer)
{
    const QJsonObject file =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("files")).toArray().at(0).toObject();
    return {file.value(QStringLiteral("size")).toInteger(-1), file.value(QStringLiteral("fnv1a64")).toString()};
}

class UploadBench {
public:
    UploadBench(const Options &options, QString profileRoot)
        : m_options(options)
        , m_profileRoot(std::move(profileRoot))
    {
    }

    QCoro::Task<int> run();

private:
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout);
    QCoro::Task<bool> openPage(const QString &script);
    QCoro::Task<std::optional<AppRun>> appRun();
    std::optional<CurlRun> curlRun();
    bool curlSignIn();
    QCoro::Task<QFileDialog *> waitForDialog();
    QCoro::Task<bool> click(const QString &selector);
    std::chrono::milliseconds uploadTimeout() const { return 120s + std::chrono::seconds(m_options.sizeMib); }

    Options m_options;
    QString m_profileRoot;
    Payload m_payload;
    int m_port = 0;
    QString m_cookieJar;
    WindowsWebScreen *m_screen = nullptr;
    int m_pages = 0;
};

QCoro::Task<bool> UploadBench::waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    const double until = nowMs() + double(timeout.count());
    while (!done()) {
        if (nowMs() > until)
            co_return false;
        co_await QCoro::sleepFor(20ms);
    }
    co_return true;
}

// Runs a script that leads to another page and waits until that page has loaded.
QCoro::Task<bool> UploadBench::openPage(const QString &script)
{
    const int before = m_pages;
    const QVariant ignored = co_await runPageScript(m_screen->page(), script);
    const bool loaded = co_await waitUntil([this, before] { return m_pages > before; }, kPageTimeout);
    co_return loaded;
}

QCoro::Task<QFileDialog *> UploadBench::waitForDialog()
{
    QFileDialog *dialog = nullptr;
    const auto open = [&] {
        dialog = nullptr;
        for (QFileDialog *found : m_screen->findChildren<QFileDialog *>(QStringLiteral("openFileDialog")))
            if (found->isVisible())
                dialog = found;
        return dialog != nullptr;
    };
    const bool found = co_await waitUntil(open, 30s);
    co_return found ? dialog : nullptr;
}

// A click in the middle of the element, as a user's: the page's file input asks the client's picker.
QCoro::Task<bool> UploadBench::click(const QString &selector)
{
    const QVariant centre =
        co_await runPageScript(m_screen->page(),
                               QStringLiteral("(function(){var e=document.querySelector('%1');if(!e)return null;"
                                              "e.scrollIntoView({block:'nearest'});var b=e.getBoundingClientRect();"
                                              "return [b.left+b.width/2,b.top+b.height/2];})()")
                                   .arg(selector));
    const QVariantList point = centre.toList();
    QWidget *target = m_screen->view()->focusProxy();
    if (point.size() != 2 || !target)
        co_return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(point.at(0).toInt(), point.at(1).toInt()));
    co_return true;
}

QCoro::Task<std::optional<AppRun>> UploadBench::appRun()
{
    // A fresh upload page every run: what the last one staged goes with its document.
    const bool opened = co_await openPage(QStringLiteral("location.href='/upload'"));
    if (!opened || m_screen->page()->url().path() != QStringLiteral("/upload")) {
        std::fprintf(stderr, "upload_bench: the upload page did not open\n");
        co_return std::nullopt;
    }
    const bool marked = co_await uploadmarks::install(m_screen->page());
    const std::optional<pagemarks::ClockOffset> offset = co_await pagemarks::measureOffset(m_screen->page(), 30);
    if (!marked || !offset) {
        std::fprintf(stderr, "upload_bench: could not stamp times in the page\n");
        co_return std::nullopt;
    }
    const qint64 renderer = m_screen->page()->renderProcessPid();

    if (m_options.inChunks) {
        const QVariant refused = co_await runPageScript(m_screen->page(), QString::fromLatin1(kRefuseHandOver));
        if (!refused.toBool()) {
            std::fprintf(stderr, "upload_bench: the page did not take the script that keeps it to chunks\n");
            co_return std::nullopt;
        }
    }
    int stagedChunks = -1, stagedMerges = -1;
    bool stagedWhole = false;
    double stagedAt = 0;
    const QMetaObject::Connection staged =
        QObject::connect(m_screen->uploads(), &WebUploads::staged, m_screen, [&](WebUploads::Staging staging) {
            stagedAt = nowMs();
            stagedChunks = staging.chunks;
            stagedMerges = staging.merges;
            stagedWhole = staging.handedOver;
        });
    const bool clicked = co_await click(QStringLiteral("#bareUpload"));
    QFileDialog *dialog = nullptr;
    if (clicked)
        dialog = co_await waitForDialog();
    auto *nameEdit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!nameEdit) {
        QObject::disconnect(staged);
        std::fprintf(stderr, "upload_bench: the click on the file input opened no file dialog\n");
        co_return std::nullopt;
    }

    AppRun run;
    run.offsetUncertaintyMs = offset->uncertaintyMs;
    run.renderer = describeProcess(renderer);
    run.clientBase = procmem::residentBytes();
    run.rendererBase = renderer > 0 ? procmem::residentBytes(renderer) : -1;
    const bool reset = procmem::resetPeak();
    std::optional<QList<uploadmarks::Mark>> marks;
    double pickedAt = 0;
    {
        uploadmemory::Timeline timeline(renderer, m_profileRoot, kSampleEvery);
        // As the user's own answer: the whole path typed into the name field, then the dialog's button.
        nameEdit->setText(m_payload.path);
        pickedAt = nowMs();
        QMetaObject::invokeMethod(dialog, "accept");
        // No page reads while chunks go in; then the page is asked now and then until its done callback.
        const bool handed = co_await waitUntil([&] { return stagedChunks >= 0; }, uploadTimeout());
        bool done = false;
        const double until = nowMs() + double(uploadTimeout().count());
        while (handed && !done && nowMs() < until) {
            co_await QCoro::sleepFor(kPollEvery);
            marks = co_await uploadmarks::read(m_screen->page());
            done = marks && std::any_of(marks->cbegin(), marks->cend(), [](const uploadmarks::Mark &mark) {
                       return mark.callback == QStringLiteral("done");
                   });
        }
        timeline.stop();
        QObject::disconnect(staged);
        if (!done) {
            std::fprintf(stderr, "upload_bench: the upload did not finish (%s)\n",
                         handed ? "no done callback" : "the chunks were not all handed to the page");
            co_return std::nullopt;
        }
        run.clientHwm = reset ? procmem::peakResidentBytes() : -1;
        run.disk = timeline.disk();
        run.handedOver = stagedWhole;
        run.chunks = stagedChunks;
        run.merges = stagedMerges;
        run.stagedSignalMs = stagedAt - pickedAt;

        // Page times onto the client's clock.
        const auto clientTime = [&](const uploadmarks::Mark &mark) { return mark.atMs - offset->offsetMs; };
        double stagingEnd = -1, firstSend = -1, sent = -1, doneAt = -1, tenth = -1, thirty = -1;
        for (const uploadmarks::Mark &mark : *marks) {
            if (mark.callback == QStringLiteral("progress")) {
                if (mark.percent >= 10 && tenth < 0)
                    tenth = clientTime(mark);
                if (mark.percent >= 30 && thirty < 0)
                    thirty = clientTime(mark);
                if (stagingEnd < 0 && mark.percent == 40)
                    stagingEnd = clientTime(mark);
                else if (stagingEnd >= 0 && firstSend < 0)
                    firstSend = clientTime(mark);
                if (mark.percent == 100 && sent < 0)
                    sent = clientTime(mark);
            } else if (mark.callback == QStringLiteral("done") && doneAt < 0) {
                doneAt = clientTime(mark);
                if (!mark.ok) {
                    std::fprintf(stderr, "upload_bench: the page's upload failed: %s\n", qPrintable(mark.text));
                    co_return std::nullopt;
                }
                run.received = receivedFrom(mark.text.toUtf8());
            }
        }
        run.totalMs = doneAt - pickedAt;
        run.stagingMs = stagingEnd - pickedAt;
        run.sendingMs = doneAt - stagingEnd;
        run.firstQuarterMs = tenth - pickedAt;
        run.lastQuarterMs = stagingEnd - thirty;
        run.firstSendProgressMs = firstSend >= 0 ? firstSend - stagingEnd : -1;
        run.sentMs = sent >= 0 ? sent - stagingEnd : -1;
        for (const uploadmemory::Sample &sample : timeline.samples()) {
            run.clientSampled = std::max(run.clientSampled, sample.clientBytes);
            run.rendererSampled = std::max(run.rendererSampled, sample.rendererBytes);
            if (sample.atMs <= stagingEnd) {
                run.clientStagingPeak = std::max(run.clientStagingPeak, sample.clientBytes);
                run.rendererStagingPeak = std::max(run.rendererStagingPeak, sample.rendererBytes);
                run.clientAtStaged = sample.clientBytes;
            }
        }
    }
    run.clientAfter = procmem::residentBytes();
    run.rendererAfter = renderer > 0 ? procmem::residentBytes(renderer) : -1;
    // What the engine gives back once the document that held the blobs is gone.
    const bool reloaded = co_await openPage(QStringLiteral("location.href='/'"));
    if (reloaded) {
        co_await QCoro::sleepFor(kSettle);
        run.clientAfterReload = procmem::residentBytes();
    }
    co_return run;
}

// curl writes its cookies into a jar of the bench's own: the gateway's (the key goes only into this first
// request) and the signed-in session's.
bool UploadBench::curlSignIn()
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-c"), m_cookieJar, QStringLiteral("-K"), QStringLiteral("-")});
    // The key goes in on standard input, not on a command line anyone can read.
    curl.write(QStringLiteral("url = \"http://127.0.0.1:%1/login?mkey=%2\"\ndata = \"user=demo&password=demo\"\n")
                   .arg(m_port)
                   .arg(QStringLiteral(ORVANE_TEST_ACCESS_KEY))
                   .toUtf8());
    curl.closeWriteChannel();
    return curl.waitForFinished(30000) && curl.exitCode() == 0;
}

std::optional<CurlRun> UploadBench::curlRun()
{
    QProcess curl;
    const QStringList arguments{QStringLiteral("-s"),
                                QStringLiteral("-S"),
                                QStringLiteral("-b"),
                                m_cookieJar,
                                QStringLiteral("-F"),
                                QStringLiteral("model_file=@") + m_payload.path,
                                QStringLiteral("http://127.0.0.1:%1/api/upload").arg(m_port)};
    CurlRun run;
    const double start = nowMs();
    curl.start(QStringLiteral("curl"), arguments);
    const bool finished = curl.waitForFinished(int(std::chrono::milliseconds(uploadTimeout()).count()));
    run.totalMs = nowMs() - start;
    if (!finished || curl.exitCode() != 0) {
        std::fprintf(stderr, "upload_bench: curl failed: %s\n", curl.readAllStandardError().constData());
        return std::nullopt;
    }
    run.received = receivedFrom(curl.readAllStandardOutput());
    return run;
}

QCoro::Task<int> UploadBench::run()
{
    const QString loadBefore = loadAverage();
    QTemporaryDir fileDir(QDir(QDir::tempPath()).filePath(QStringLiteral("orvane-upload-bench-XXXXXX")));
    m_cookieJar = QDir(fileDir.path()).filePath(QStringLiteral("cookies.txt"));
    const double writeStart = nowMs();
    const std::optional<Payload> payload =
        writePayload(QDir(fileDir.path()).filePath(QStringLiteral("model.bin")), m_options.sizeMib * 1024 * 1024);
    if (!payload) {
        std::fprintf(stderr, "upload_bench: could not write the file to upload in %s\n", qPrintable(fileDir.path()));
        co_return 1;
    }
    m_payload = *payload;
    std::printf("upload: %.0f MiB file of generated bytes written and synced in %.1f s (%s)\n", mib(m_payload.bytes),
                (nowMs() - writeStart) / 1000, qPrintable(QDir(fileDir.path()).absolutePath()));

    DevboxProcess devbox;
    QString error;
    if (!devbox.start({}, 0, false, &error)) {
        std::fprintf(stderr, "upload_bench: the devbox did not start: %s\n", qPrintable(error));
        co_return 1;
    }
    m_port = devbox.port();
    const OrvaneServer server(QStringLiteral("Orvane Edge"), QStringLiteral("127.0.0.1"), m_port);
    WindowsWebScreen screen(server, QStringLiteral("Orvane Edge Home"));
    m_screen = &screen;
    QObject::connect(&screen, &WindowsWebScreen::navigationCompleted, &screen, [this] { ++m_pages; });
    screen.resize(1100, 720);
    screen.show();
    const bool first = co_await waitUntil([this] { return m_pages > 0; }, kPageTimeout);
    // The devbox's sign-in form, filled in as the demo user (whose password is its name).
    bool signedIn = false;
    if (first)
        signedIn = co_await openPage(QStringLiteral("document.getElementById('user').value='demo';"
                                                    "document.getElementById('password').value='demo';"
                                                    "document.getElementById('signIn').submit();"));
    if (!signedIn || !curlSignIn()) {
        std::fprintf(stderr, "upload_bench: could not sign in (%s)\n", signedIn ? "curl" : "the web shell");
        co_return 1;
    }

    std::vector<AppRun> apps;
    std::vector<CurlRun> curls;
    for (int i = 0; i < m_options.runs; ++i) {
        const std::optional<AppRun> app = co_await appRun();
        if (!app)
            co_return 1;
        const std::optional<CurlRun> curl = curlRun();
        if (!curl)
            co_return 1;
        const auto check = [&](const Received &received) {
            return received.bytes == m_payload.bytes && received.fnv1a64 == m_payload.fnv1a64
                ? "size and checksum match"
                : "WRONG size or checksum";
        };
        std::printf("run %2d: app %8.1f s (%6.1f MiB/s: staging %.1f s, sending %.1f s; %s; client from %.0f MiB "
                    "resident, peak +%.1f), curl %6.1f s (%6.1f MiB/s; %s)\n",
                    i + 1, app->totalMs / 1000, mib(m_payload.bytes) / (app->totalMs / 1000), app->stagingMs / 1000,
                    app->sendingMs / 1000, check(app->received), mib(app->clientBase),
                    mib(std::max(app->clientHwm, app->clientSampled) - app->clientBase), curl->totalMs / 1000,
                    mib(m_payload.bytes) / (curl->totalMs / 1000), check(curl->received));
        std::fflush(stdout);
        if (app->received.bytes != m_payload.bytes || curl->received.bytes != m_payload.bytes)
            co_return 1;
        apps.push_back(*app);
        curls.push_back(*curl);
    }

    const auto of = [](const auto &list, auto field) {
        std::vector<double> values;
        for (const auto &item : list)
            values.push_back(double(field(item)));
        return median(values);
    };
    const double appRate = of(apps, [&](const AppRun &r) { return mib(m_payload.bytes) / (r.totalMs / 1000); });
    const double curlRate = of(curls, [&](const CurlRun &r) { return mib(m_payload.bytes) / (r.totalMs / 1000); });
    const AppRun &a = apps.front();
    const auto grown = [](qint64 peak, qint64 base) { return peak < 0 || base < 0 ? -1.0 : mib(peak - base); };
    std::printf("upload: %.0f MiB, %d run(s), medians; load average %s before, %s after\n", mib(m_payload.bytes),
                m_options.runs, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("  app (staged, #bareUpload) %8.1f s  %6.1f MiB/s   pick answered to the page's done callback\n",
                of(apps, [](const AppRun &r) { return r.totalMs; }) / 1000, appRate);
    std::printf("  curl -F                   %8.1f s  %6.1f MiB/s   process start to exit\n",
                of(curls, [](const CurlRun &r) { return r.totalMs; }) / 1000, curlRate);
    std::printf("  throughput ratio (app / curl) %.2f\n", appRate / curlRate);
    std::printf("  app time split: staging (pick to 40 %%) %.1f s, sending (40 %% to done) %.1f s; the browser's first "
                "upload progress %.1f s after 40 %%, 100 %% after %.1f s; the last script returned %.1f s after the "
                "pick; %s; page clock offset +-%.1f ms\n",
                of(apps, [](const AppRun &r) { return r.stagingMs; }) / 1000,
                of(apps, [](const AppRun &r) { return r.sendingMs; }) / 1000,
                of(apps, [](const AppRun &r) { return r.firstSendProgressMs; }) / 1000,
                of(apps, [](const AppRun &r) { return r.sentMs; }) / 1000,
                of(apps, [](const AppRun &r) { return r.stagedSignalMs; }) / 1000,
                a.handedOver ? "the file handed over whole"
                             : qPrintable(QStringLiteral("%1 chunks, %2 merges").arg(a.chunks).arg(a.merges)),
                a.offsetUncertaintyMs);
    if (!a.handedOver)
        std::printf("  staging pace: the first quarter of the bytes %.1f MiB/s, the last quarter %.1f MiB/s\n",
                    of(apps, [&](const AppRun &r) { return mib(m_payload.bytes) / 4 / (r.firstQuarterMs / 1000); }),
                    of(apps, [&](const AppRun &r) { return mib(m_payload.bytes) / 4 / (r.lastQuarterMs / 1000); }));
    std::printf("  memory, first run (a fresh client; later runs start from what it kept, see their lines):\n");
    std::printf("  client   peak growth %7.1f MiB (VmHWM; sampled every %lld ms %.1f MiB) from %.0f MiB resident; "
                "%.1f MiB above it when staging ended (peak while staging %.1f), %.1f MiB after done, %.1f MiB "
                "once the page had been left for %lld s\n",
                grown(a.clientHwm, a.clientBase), static_cast<long long>(kSampleEvery.count()),
                grown(a.clientSampled, a.clientBase), mib(a.clientBase), grown(a.clientAtStaged, a.clientBase),
                grown(a.clientStagingPeak, a.clientBase), grown(a.clientAfter, a.clientBase),
                grown(a.clientAfterReload, a.clientBase), static_cast<long long>(kSettle.count()));
    std::printf("  renderer peak growth %7.1f MiB (sampled every %lld ms) from %.0f MiB resident; peak while staging "
                "%.1f MiB, %.1f MiB after done; %s\n",
                grown(a.rendererSampled, a.rendererBase), static_cast<long long>(kSampleEvery.count()),
                mib(a.rendererBase), grown(a.rendererStagingPeak, a.rendererBase),
                grown(a.rendererAfter, a.rendererBase), qPrintable(a.renderer));
    std::printf("  blob files on disk under the web profile: at most %.1f MiB in %d files (%d looks, every %lld ms); "
                "blob_storage folders seen: %s\n",
                mib(a.disk.mostBytes), a.disk.mostFiles, a.disk.looks,
                static_cast<long long>(kSampleEvery.count()) * uploadmemory::Timeline::kDiskEvery,
                a.disk.folders.isEmpty() ? "none" : qPrintable(a.disk.folders.join(QStringLiteral(", "))));
    // One chunk's way into the page, step by step, in an upload page of its own: what each chunk costs
    // when the file goes in chunks.
    bool fresh = false;
    if (!a.handedOver)
        fresh = co_await openPage(QStringLiteral("location.href='/upload'"));
    std::optional<chunkcost::Cost> chunk;
    if (fresh)
        chunk = co_await chunkcost::measure(screen.page(), server.url(), WebUploads::kChunkBytes, kChunkRounds);
    if (chunk) {
        const double rest = chunk->roundTripMs - chunk->pageRunMs;
        std::printf("  one %.0f MiB chunk into the page, medians of %d: the client builds its script in %.1f ms; "
                    "runJavaScript to its result %.1f ms (a tiny script's %.1f ms), of which the script's own work in "
                    "the page (atob, copy into a Uint8Array) %.1f ms and the rest (the text's way to the page, its "
                    "parse, the answer) %.1f ms; %d chunks x (build + round trip) = %.1f s\n",
                    mib(chunk->chunkBytes), kChunkRounds, chunk->buildMs, chunk->roundTripMs, chunk->tinyRoundTripMs,
                    chunk->pageRunMs, rest, a.chunks, a.chunks * (chunk->buildMs + chunk->roundTripMs) / 1000);
    } else if (!a.handedOver) {
        std::printf("  (no chunk breakdown: the probe's scripts failed)\n");
    }
    std::printf("  memory: client VmHWM after \"5\" into clear_refs just before the pick%s\n",
                a.clientHwm < 0 ? " (refused here: read the sampled figure)" : "");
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
    const QCommandLineOption size(QStringLiteral("size-mib"), QStringLiteral("Size of the file (default 1024)."),
                                  QStringLiteral("N"), QStringLiteral("1024"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Uploads of each kind (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption inChunks(QStringLiteral("in-chunks"),
                                      QStringLiteral("Keep the page from taking the file whole: it goes in chunks."));
    parser.addOptions({size, runs, inChunks});
    parser.process(application);
    Options options;
    options.sizeMib = std::max<qint64>(1, parser.value(size).toLongLong());
    options.runs = std::max(1, parser.value(runs).toInt());
    options.inChunks = parser.isSet(inChunks);

    // The program's backends: the session's secret store, where the shell looks for a saved session.
    registerBackends();
    // Everything the client writes lives under home: the web profile's folder is in there.
    UploadBench bench(options, home.path());
    return QCoro::waitFor(bench.run());
}

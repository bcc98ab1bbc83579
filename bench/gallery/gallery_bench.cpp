// gallery_bench: the Photos screen over 10,000 devbox images next to a bare QListView (a wrapping grid) that
// fetches and decodes the same thumbnails. bench/run-gallery runs it inside the test environment.
//
//   gallery_bench [--runs N] [--speed PX_PER_S] [--no-page] [--window WxH]
//
// The parent starts, for each run and subject, a devbox (--companion-key-auth, --gallery-images 10000) and one
// process per subject, in turn: the screen with direct requests, the bare view, the screen through a
// stand-in page route. Each child prints one "result {json}" line; the parent prints the summary.
// A child, in a window of its own on the X display:
//   1. first thumbnails: from just before the subject is made (its first list request) to the first
//      frame the X server reports after every tile in view has its decoded picture;
//   2. lists every record (the screen pages as a user makes it: the grid's end in view, again and again);
//   3. back at the top, scrolls to the end at a steady speed, one step every 16 ms (each step's repaint
//      done at once), and counts the frames the X server reports for the grid (DamageFrames);
//   4. the decoded images held (sampled at every step), the process's resident growth, the decodes and
//      those made on the GUI thread.
#include "DevboxProcess.h"
#include "ProbeSupport.h"
#include "damage_frames.h"
#include "gallery_subjects.h"
#include "process_memory.h"
#include "services/AccessKey.h"
#include "services/Http.h"
#include "services/web/PageFetchRoute.h"
#include "ui/AppBackground.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The number of images the devbox is started with, and the most records a child tries to list.
constexpr int kImages = 10000;
// Period of the scroll timer; each step moves the bar and repaints at once.
constexpr int kStepMs = 16;
constexpr double kMiB = 1024.0 * 1024.0;

// Takes the upper of the two middle values for an even count: for 4 values it returns the one at
// sorted index 2. An empty list gives 0, which also becomes a result field for subjects that never
// filled it.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Index is p times the count, clamped to the last element: 10 values with p 0.9 give index 9, and
// p 1.0 gives min(9, 10) = 9, the maximum.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The repaint every window has pending, now: widgets post one update request per window.
void paintPendingNow()
{
    // Delivering the posted update requests now makes pending repaints happen synchronously, so a
    // scroll step's paint cost is inside its timed span instead of on a later loop pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Times every paint event while on, by the class of the widget painted (a scroll area's viewport by
// its view's class): where a frame's time goes.
class ClockedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Only the scroll phase turns this on, so the totals cover the steady scroll and not the
    // initial load.
    bool on = false;
    QMap<QString, double> paintMs;
    QMap<QString, int> paints;

    // Every event passes through here; paint events are timed only while on, and the base notify
    // is always called so delivery is unchanged.
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!on || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        const double began = probe::nowMs();
        const bool handled = QApplication::notify(receiver, event);
        QString name = QString::fromLatin1(receiver->metaObject()->className());
        // A scroll area paints its content on a child widget with this object name; naming it
        // after the parent keeps the totals of different views apart.
        if (receiver->objectName() == u"qt_scrollarea_viewport" && receiver->parent())
            name = QString::fromLatin1(receiver->parent()->metaObject()->className()) + QStringLiteral(" viewport");
        paintMs[name] += probe::nowMs() - began;
        ++paints[name];
        return handled;
    }
};

// Runs the event loop until `done` holds (checked whenever the subject says something changed, and
// every 50 ms), or the time is up.
bool waitUntil(GallerySubject &subject, const std::function<bool()> &done, int timeoutMs)
{
    // Returns at once when the condition already holds, without running a loop.
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // Connections use the local loop as context, so they are removed when the loop is destroyed on
    // return.
    QObject::connect(&subject, &GallerySubject::changed, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(50);
    // The timeout only quits the loop; the final done() call decides the result, so a condition
    // met just at the deadline still counts.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The page fetch route with a stand-in for the page: each request made in this process with the key
// instead of the page's session, up to the caller's limit. What the page itself adds per request is
// run-route's figure.
PageFetchRoute::Function standInPage()
{
    // The returned coroutine sends each request itself with the access key header, capping the
    // body at the smaller of the caller's limit and 128 MiB.
    return [](QString method, QUrl url, std::optional<QByteArray> body, qint64 maxBytes) -> QCoro::Task<RouteResponse> {
        QNetworkRequest request(url);
        request.setRawHeader(accesskey::kHeaderName, accesskey::value());
        const qint64 limit = std::min<qint64>(maxBytes, 128LL * 1024 * 1024);
        const http::Response response =
            co_await http::send(method.toLatin1(), request, body.value_or(QByteArray()), 12s, limit);
        // A request that did not complete is reported with status 599 so the route's caller sees a
        // failure rather than a success with an empty body.
        co_return RouteResponse{response.completed ? response.status : 599, response.body};
    };
}

// The widget's rectangle in the top window's coordinates, the same space as the DAMAGE rectangles
// from X.
QRect inWindow(QWidget *widget, QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Measures one subject in this process and prints one result line; returns 0 on success, 1 when
// the window or first screenful fails, and 2 when the bare subject's geometry arguments are
// malformed.
int runChild(const QCommandLineParser &parser)
{
    const QString mode = parser.value(QStringLiteral("child"));
    const int port = parser.value(QStringLiteral("port")).toInt();
    const double speed = parser.value(QStringLiteral("speed")).toDouble();
    // Splits WxH on the x: 1100x720 gives 1100 and 720; a malformed value yields zeros from toInt.
    const QSize window = QSize(parser.value(QStringLiteral("window")).section(u'x', 0, 0).toInt(),
                               parser.value(QStringLiteral("window")).section(u'x', 1, 1).toInt());
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), port);

    // The handle keeps the route installed until runChild returns; in other modes it stays empty.
    PageFetchRoute::Handle route;
    if (mode == u"page")
        route = PageFetchRoute::install(standInPage());

    // Resident size is sampled and the peak reset before the subject exists, so both growth
    // figures include its creation.
    const qint64 residentBefore = procmem::residentBytes();
    const bool peakReset = procmem::resetPeak();
    // Stamped before the subject is made, so every first-screenful time includes its first list
    // request.
    const double startMs = probe::nowMs();
    std::unique_ptr<GallerySubject> subject;
    if (mode == u"bare") {
        const QStringList v = parser.value(QStringLiteral("viewport")).split(u',');
        const QStringList c = parser.value(QStringLiteral("cell")).split(u',');
        // The bare view is given the screen's viewport and cell geometry from the parent as
        // X,Y,W,H and W,H,W,H; anything but four parts each exits with 2.
        if (v.size() != 4 || c.size() != 4)
            return 2;
        subject = makeBareSubject(server, window, QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()),
                                  QSize(c[0].toInt(), c[1].toInt()), QSize(c[2].toInt(), c[3].toInt()));
    } else {
        subject = makeScreenSubject(server, window);
    }
    QWidget *top = subject->window();
    top->setWindowTitle(QStringLiteral("gallery_bench %1").arg(mode));
    DamageFrames damage;
    // winId creates the native window if needed, so DAMAGE watches the same X window that is
    // shown.
    if (!damage.start(xcb_window_t(top->winId()))) {
        std::fprintf(stderr, "gallery_bench: no X DAMAGE for the window\n");
        return 1;
    }
    // Milestones of the first screenful: the first records listed, the first tile with its picture.
    double listedFirstMs = -1;
    double firstTileMs = -1;
    // Records the first moment records exist and the first moment any tile in view has its
    // picture; each is set once, on the first change that satisfies it.
    const auto milestones = [&] {
        if (listedFirstMs < 0 && subject->rows() > 0)
            listedFirstMs = probe::nowMs();
        if (firstTileMs < 0 && subject->rows() > 0 && subject->shownShare() > 0)
            firstTileMs = probe::nowMs();
    };
    QObject::connect(subject.get(), &GallerySubject::changed, subject.get(), milestones);
    top->move(10, 10);
    top->show();

    // 1. The first screenful.
    if (!waitUntil(
            *subject, [&] { return subject->screenfulShown(); }, 30000)) {
        // The message gives records, tiles in view and shown share, to tell a listing failure from
        // a decoding one.
        std::fprintf(
            stderr, "gallery_bench: %s: the first thumbnails did not show (%d records, %d in view, %.0f %% shown)\n",
            qPrintable(mode), subject->rows(), int(subject->visibleRows().size()), 100 * subject->shownShare());
        if (qEnvironmentVariableIsSet("GALLERY_BENCH_DEBUG"))
            top->grab().save(QStringLiteral("/tmp/gallery_bench_%1.png").arg(mode));
        return 1;
    }
    // The moment every tile in view has its picture; the first frame is the first X reports at or
    // after this.
    const double readyMs = probe::nowMs();
    // Forces the repaint now so the frame carrying the finished screenful is sent without waiting
    // for the loop.
    paintPendingNow();
    double firstFrameMs = -1;
    (void)QTest::qWaitFor(
        [&] {
            // Frames are in time order, so the first at or after readyMs is the earliest; the
            // assignment records it and a positive stamp ends the wait. If none arrives within 2
            // s, firstFrameMs stays -1.
            for (const DamageFrames::Frame &frame : damage.frames()) {
                if (frame.firstMs >= readyMs)
                    return (firstFrameMs = frame.firstMs) > 0;
            }
            return false;
        },
        2000);
    // Its size becomes firstTiles, the number of tiles in the first view.
    const QList<int> firstRows = subject->visibleRows();

    // 2. Every record listed.
    QElapsedTimer listing;
    listing.start();
    int asked = 0;
    // The target is the smaller of kImages and the server's total, at least 1: a total of 0 still
    // asks for one record. The loop also ends after 180 s.
    while (subject->rows() < std::min<qint64>(kImages, std::max<qint64>(subject->total(), 1))
           && listing.elapsed() < 180000) {
        const int before = subject->rows();
        subject->askForMore();
        ++asked;
        waitUntil(
            *subject, [&] { return subject->rows() > before; }, 10000);
        // A request that added nothing within 10 s ends the listing, so a stalled source cannot
        // loop until the time limit.
        if (subject->rows() == before)
            break;
    }
    const double listedMs = double(listing.elapsed());
    const int listed = subject->rows();

    // 3. Back to the top, then to the end at a steady speed.
    QScrollBar *bar = subject->view()->verticalScrollBar();
    bar->setValue(0);
    // Returning to the top unloads nothing by itself, but the scroll must start from a full
    // screenful so each run begins alike.
    waitUntil(
        *subject, [&] { return subject->screenfulShown(); }, 30000);
    // A short settle so paints left over from the jump do not land in the timed scroll.
    QTest::qWait(300);
    // Taken after listing, so the viewport matches the layout being scrolled; it is also sent to
    // the bare child.
    const QRect viewport = inWindow(subject->view()->viewport(), top);
    // The whole scroll length in pixels, fixed by the listing done above.
    const int distance = bar->maximum();
    std::vector<double> stepMs;
    std::vector<double> shares;
    qint64 decodedPeak = subject->decodedBytes();
    // The cast holds because main creates a ClockedApplication whenever --child is given, and
    // runChild only runs then.
    auto *clocked = static_cast<ClockedApplication *>(QCoreApplication::instance());
    clocked->on = true;
    const double scrollStartMs = probe::nowMs();
    double scrollEndMs = scrollStartMs;
    {
        QEventLoop loop;
        QTimer step;
        // A precise timer keeps the 16 ms period close, making the step count near the scroll time
        // divided by 16.
        step.setTimerType(Qt::PreciseTimer);
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            const double began = probe::nowMs();
            // Position comes from elapsed time, not the step count, so a late step jumps further
            // instead of slowing the scroll: at 6000 px/s, 16 ms in gives 96 px, 160 ms in gives
            // 960 px, clamped to the distance.
            const int at = int(std::min<double>(distance, speed * (began - scrollStartMs) / 1000.0));
            bar->setValue(at);
            paintPendingNow();
            const double ended = probe::nowMs();
            // A step's time is moving the bar plus the forced repaint, the work done for one
            // frame.
            stepMs.push_back(ended - began);
            // The share is sampled right after the repaint, so it reflects what that frame showed.
            shares.push_back(subject->shownShare());
            decodedPeak = std::max(decodedPeak, subject->decodedBytes());
            // Reaching the maximum ends the scroll; its end stamp bounds which damage frames are
            // counted.
            if (at >= distance) {
                scrollEndMs = ended;
                loop.quit();
            }
        });
        step.start(kStepMs);
        loop.exec();
    }
    clocked->on = false;
    // Lets the last frames of the scroll reach the DAMAGE thread before the list is read.
    QTest::qWait(100);
    QJsonObject paintTimes;
    // Each entry becomes a pair: total milliseconds, then the number of paints.
    for (auto it = clocked->paintMs.cbegin(); it != clocked->paintMs.cend(); ++it)
        paintTimes.insert(it.key(), QJsonArray{it.value(), clocked->paints.value(it.key())});
    // What the backdrop under the grid costs drawn anew each frame (the screen keeps it drawn once).
    std::vector<double> backdropMs;
    // Only the screen draws this backdrop; the bare run leaves the list empty, so its median is 0.
    if (mode != u"bare") {
        QImage area(viewport.size(), QImage::Format_RGB32);
        // Twenty draws of a viewport-sized image; the median of these is reported.
        for (int i = 0; i < 20; ++i) {
            QPainter p(&area);
            p.setRenderHint(QPainter::Antialiasing);
            const double began = probe::nowMs();
            AppBackground::paintBackdrop(p, QRectF(area.rect()));
            p.end();
            backdropMs.push_back(probe::nowMs() - began);
        }
    }
    int scrollFrames = 0;
    int otherFrames = 0;
    for (const DamageFrames::Frame &frame : damage.frames()) {
        // Frames starting before the scroll, or more than 5 ms after its last step, belong to
        // other work.
        if (frame.firstMs < scrollStartMs || frame.firstMs > scrollEndMs + 5)
            continue;
        // DAMAGE bounds are exclusive at x2 and y2, hence the minus one for QRect's inclusive
        // corner; the union is then clipped to the grid's viewport.
        const QRect area = QRect(QPoint(frame.x1, frame.y1), QPoint(frame.x2 - 1, frame.y2 - 1)) & viewport;
        // A frame covering at least half the viewport height counts as a scroll frame: with a 700
        // px viewport, a frame over its full height counts, a 20 px strip is another frame.
        if (area.height() >= viewport.height() / 2)
            ++scrollFrames;
        else
            ++otherFrames;
    }
    // Stopped before the result is built, so no thread keeps the connection open while the process
    // exits.
    damage.stop();
    const double seconds = (scrollEndMs - scrollStartMs) / 1000.0;

    // The viewport and cell strings use the same comma formats runChild parses, so the parent can
    // pass the screen's geometry straight to the bare child.
    QJsonObject result{
        {QStringLiteral("mode"), mode},
        {QStringLiteral("firstMs"), firstFrameMs > 0 ? firstFrameMs - startMs : -1},
        {QStringLiteral("firstReadyMs"), readyMs - startMs},
        {QStringLiteral("recordsMs"), listedFirstMs > 0 ? listedFirstMs - startMs : -1},
        {QStringLiteral("firstTileMs"), firstTileMs > 0 ? firstTileMs - startMs : -1},
        {QStringLiteral("firstTiles"), int(firstRows.size())},
        {QStringLiteral("columns"), subject->columns()},
        {QStringLiteral("tileW"), subject->tile().width()},
        {QStringLiteral("tileH"), subject->tile().height()},
        {QStringLiteral("viewport"),
         QStringLiteral("%1,%2,%3,%4")
             .arg(viewport.x())
             .arg(viewport.y())
             .arg(viewport.width())
             .arg(viewport.height())},
        {QStringLiteral("cell"),
         QStringLiteral("%1,%2,%3,%4")
             .arg(subject->cell().width())
             .arg(subject->cell().height())
             .arg(subject->tile().width())
             .arg(subject->tile().height())},
        {QStringLiteral("listed"), listed},
        {QStringLiteral("listedMs"), listedMs},
        {QStringLiteral("listAsks"), asked},
        {QStringLiteral("distance"), distance},
        {QStringLiteral("scrollSeconds"), seconds},
        {QStringLiteral("steps"), int(stepMs.size())},
        {QStringLiteral("scrollFrames"), scrollFrames},
        {QStringLiteral("otherFrames"), otherFrames},
        {QStringLiteral("fps"), seconds > 0 ? scrollFrames / seconds : 0},
        {QStringLiteral("stepMedianMs"), median(stepMs)},
        {QStringLiteral("stepP90Ms"), percentile(stepMs, 0.9)},
        {QStringLiteral("stepMaxMs"), percentile(stepMs, 1.0)},
        {QStringLiteral("shownShare"), median(shares)},
        {QStringLiteral("shownMean"),
         shares.empty() ? 0 : std::accumulate(shares.begin(), shares.end(), 0.0) / double(shares.size())},
        {QStringLiteral("decodedPeakMiB"), decodedPeak / kMiB},
        {QStringLiteral("decodedEndMiB"), subject->decodedBytes() / kMiB},
        {QStringLiteral("residentBeforeMiB"), residentBefore / kMiB},
        {QStringLiteral("residentPeakGrowthMiB"),
         peakReset ? (procmem::peakResidentBytes() - residentBefore) / kMiB : -1.0},
        {QStringLiteral("residentEndGrowthMiB"), (procmem::residentBytes() - residentBefore) / kMiB},
        {QStringLiteral("decodes"), subject->decodes()},
        {QStringLiteral("guiDecodes"), subject->decodesOnGuiThread()},
        {QStringLiteral("paintTimes"), paintTimes},
        {QStringLiteral("backdropMs"), median(backdropMs)},
    };
    // The parent keeps only the stdout line beginning with "result ", so the JSON must stay on one
    // line.
    std::printf("result %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

// Results of one subject across runs; a key missing from a result reads as 0.
struct Runs {
    QList<QJsonObject> results;
    std::vector<double> values(const char *key) const
    {
        std::vector<double> out;
        for (const QJsonObject &r : results)
            out.push_back(r.value(QLatin1String(key)).toDouble());
        return out;
    }
    double med(const char *key) const { return median(values(key)); }
};

// Runs this program as a child with the given arguments; stderr passes straight through, stdout is
// read once the child has exited. Waits up to 10 minutes; a timeout, crash, nonzero exit or
// missing result line gives no value.
std::optional<QJsonObject> runOne(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "gallery_bench: %s failed (exit %d)\n", qPrintable(arguments.join(u' ')),
                     child.exitCode());
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result "))
            return QJsonDocument::fromJson(line.mid(7)).object();
    }
    return std::nullopt;
}

// The slowest run, printed next to the median to show the spread.
double fpsMin(const Runs &runs)
{
    const std::vector<double> fps = runs.values("fps");
    return fps.empty() ? 0 : *std::min_element(fps.begin(), fps.end());
}

void printSubject(const char *name, const Runs &runs)
{
    std::printf("  %-22s fps %5.1f (%d runs: min %.1f), a step's repaint median %.1f ms (p90 %.1f, max %.1f), "
                "tiles in view with their picture %.0f %%\n",
                name, runs.med("fps"), int(runs.results.size()), fpsMin(runs), runs.med("stepMedianMs"),
                runs.med("stepP90Ms"), runs.med("stepMaxMs"), 100 * runs.med("shownMean"));
}

int runParent(const QCommandLineParser &parser)
{
    // Clamped to 1 to 20, so every subject has at least one result when the summary reads first().
    const int runs = std::clamp(parser.value(QStringLiteral("runs")).toInt(), 1, 20);
    const QString speed = parser.value(QStringLiteral("speed"));
    const QString window = parser.value(QStringLiteral("window"));
    // The screen run comes first in each round because the bare child needs the viewport and cell
    // it reports.
    QStringList modes{QStringLiteral("app"), QStringLiteral("bare")};
    if (!parser.isSet(QStringLiteral("no-page")))
        modes << QStringLiteral("page");
    QMap<QString, Runs> byMode;
    QString viewport;
    QString cell;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %2d:", run);
        for (const QString &mode : modes) {
            // A devbox of its own for each: none inherits another's unfinished work.
            DevboxProcess devbox;
            QString error;
            if (!devbox.start({QStringLiteral("--companion-key-auth"), QStringLiteral("--gallery-images"),
                               QString::number(kImages)},
                              0, false, &error)) {
                std::fprintf(stderr, "gallery_bench: the devbox did not start: %s\n", qPrintable(error));
                return 1;
            }
            QStringList arguments{
                QStringLiteral("--child"), mode,  QStringLiteral("--port"),   QString::number(devbox.port()),
                QStringLiteral("--speed"), speed, QStringLiteral("--window"), window};
            if (mode == u"bare")
                arguments << QStringLiteral("--viewport") << viewport << QStringLiteral("--cell") << cell;
            const std::optional<QJsonObject> result = runOne(arguments);
            // Any failed child ends the whole benchmark with 1, so the summary never meets an
            // empty subject.
            if (!result)
                return 1;
            // Each round's screen result replaces the geometry, so the bare run after it uses that
            // round's layout.
            if (mode == u"app") {
                viewport = result->value(u"viewport").toString();
                cell = result->value(u"cell").toString();
            }
            // Stopped before the next subject, so no two devboxes run at once.
            devbox.stop();
            byMode[mode].results << *result;
            std::printf("  %s first %6.0f ms, %5.1f fps (step %.1f ms)", qPrintable(mode),
                        result->value(u"firstMs").toDouble(), result->value(u"fps").toDouble(),
                        result->value(u"stepMedianMs").toDouble());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // Every mode has at least one result here, since a failed child returned early.
    const Runs &app = byMode[QStringLiteral("app")];
    const Runs &bare = byMode[QStringLiteral("bare")];
    const QJsonObject &shape = app.results.first();
    const QJsonObject &bareShape = bare.results.first();
    std::printf("gallery: %d devbox images (PNG made on request, 512 x 512, some 768 wide or high), window %s, "
                "grid %d columns of %d x %d px tiles, %d tiles in the first view (bare view: %d columns, %d "
                "tiles)\n",
                kImages, qPrintable(window), shape.value(u"columns").toInt(), shape.value(u"tileW").toInt(),
                shape.value(u"tileH").toInt(), shape.value(u"firstTiles").toInt(), bareShape.value(u"columns").toInt(),
                bareShape.value(u"firstTiles").toInt());
    const double appFirst = app.med("firstMs");
    const double bareFirst = bare.med("firstMs");
    std::printf("first thumbnails (made to a screenful decoded and painted), medians of %d runs:\n", runs);
    std::printf("  Photos screen, direct  %7.1f ms (records at %.1f, first tile at %.1f, every tile ready at %.1f)\n",
                appFirst, app.med("recordsMs"), app.med("firstTileMs"), app.med("firstReadyMs"));
    std::printf("  bare QListView         %7.1f ms (records at %.1f, first tile at %.1f, every tile ready at %.1f)\n",
                bareFirst, bare.med("recordsMs"), bare.med("firstTileMs"), bare.med("firstReadyMs"));
    // Above 1 the screen's first thumbnails are slower than the bare view's; the printed goal is
    // at most 1.2.
    std::printf("  ratio (screen / bare) %.2f (goal <= 1.2)\n", appFirst / bareFirst);
    if (byMode.contains(QStringLiteral("page"))) {
        const Runs &page = byMode[QStringLiteral("page")];
        std::printf("  Photos screen, stand-in page route %7.1f ms (ratio to bare %.2f)\n", page.med("firstMs"),
                    page.med("firstMs") / bareFirst);
    }
    std::printf("scrolling end to end (%d px at %s px/s, a step every %d ms, repainted at once), frames from X "
                "damage covering the grid:\n",
                shape.value(u"distance").toInt(), qPrintable(speed), kStepMs);
    printSubject("Photos screen, direct", app);
    printSubject("bare QListView", bare);
    if (byMode.contains(QStringLiteral("page")))
        printSubject("Photos screen, page", byMode[QStringLiteral("page")]);
    std::printf("decoded images held (peak while scrolling / at the end; budget 256 MiB), resident growth of the "
                "process (peak / at the end):\n");
    for (const QString &mode : modes) {
        const Runs &r = byMode[mode];
        std::printf("  %-5s decoded %6.1f / %6.1f MiB, resident +%6.1f / +%6.1f MiB from %.0f MiB, "
                    "decodes %.0f, on the GUI thread %.0f\n",
                    qPrintable(mode), r.med("decodedPeakMiB"), r.med("decodedEndMiB"), r.med("residentPeakGrowthMiB"),
                    r.med("residentEndGrowthMiB"), r.med("residentBeforeMiB"), r.med("decodes"), r.med("guiDecodes"));
    }
    std::printf("paint time while scrolling, per step (first run), by what was painted:\n");
    for (const QString &mode : modes) {
        const QJsonObject &first = byMode[mode].results.first();
        const QJsonObject times = first.value(u"paintTimes").toObject();
        // At least 1 so a result with no steps does not divide by zero.
        const int steps = std::max(1, first.value(u"steps").toInt());
        std::printf("  %-5s", qPrintable(mode));
        for (auto it = times.begin(); it != times.end(); ++it) {
            const QJsonArray t = it.value().toArray();
            // Entries under 0.05 ms per step are left out to keep the line short.
            if (t.at(0).toDouble() / steps >= 0.05)
                std::printf(" %s %.2f ms (%d paints);", qPrintable(it.key()), t.at(0).toDouble() / steps,
                            t.at(1).toInt());
        }
        std::printf("\n");
    }
    std::printf("  the backdrop under the grid drawn anew (as every frame did before it was kept drawn): %.1f ms\n",
                app.med("backdropMs"));
    std::printf("listing all %d records before the scroll:\n", kImages);
    for (const QString &mode : modes) {
        const Runs &r = byMode[mode];
        std::printf("  %-5s %.0f listed in %.1f s, %.0f asks (%s)\n", qPrintable(mode), r.med("listed"),
                    r.med("listedMs") / 1000, r.med("listAsks"),
                    mode == u"bare" ? "pages of 200 one after the other" : "the grid's end in view, pages of 60");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The application class has to be chosen before any application object exists, so --child is
    // found by scanning argv rather than with the parser, which needs the application.
    const bool child = std::any_of(argv, argv + argc, [](const char *a) { return std::strcmp(a, "--child") == 0; });
    std::unique_ptr<QCoreApplication> app;
    // Only the child shows widgets and times paints; the parent, which only starts processes and
    // prints, uses a core application without a GUI.
    if (child)
        app = std::make_unique<ClockedApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("runs"), QStringLiteral("Runs of each subject."), QStringLiteral("N"), QStringLiteral("3")},
        {QStringLiteral("speed"), QStringLiteral("Scrolling speed, pixels a second."), QStringLiteral("PX"),
         QStringLiteral("6000")},
        {QStringLiteral("window"), QStringLiteral("Window size."), QStringLiteral("WxH"), QStringLiteral("1100x720")},
        {QStringLiteral("no-page"), QStringLiteral("Leave out the run through the stand-in page route.")},
        {QStringLiteral("child"), QStringLiteral("(internal) Measure one subject: app, bare or page."),
         QStringLiteral("MODE")},
        {QStringLiteral("port"), QStringLiteral("(internal) The devbox's port."), QStringLiteral("PORT")},
        {QStringLiteral("viewport"), QStringLiteral("(internal) The bare view's viewport."), QStringLiteral("X,Y,W,H")},
        {QStringLiteral("cell"), QStringLiteral("(internal) The bare view's cell and tile."),
         QStringLiteral("W,H,W,H")},
    });
    parser.process(*app);
    // The same options serve both roles; the internal ones are set only by the parent.
    return child ? runChild(parser) : runParent(parser);
}

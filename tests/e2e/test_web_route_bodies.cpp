// Bodies through the page fetch route that the page keeps and the client takes as binary, against the
// real devbox in the real web view: what crosses, and what a page that answers on its own can and
// cannot do with it.
#include "WebShellHarness.h"
#include "screens/web/PageBodyTransfer.h"
#include "screens/web/WindowsWebScreen.h"
#include "services/OvHttp.h"
#include "services/web/PageFetchRoute.h"
#include "services/web/bridge/StreamedBody.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace webtest;

namespace {

// The page's bytes of a body: byte i is (i * 7) & 255.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7) & 255);
    return bytes;
}

// A script that keeps size pattern bytes in the page under id, as the fetch script does.
QString keepScript(qint64 id, qsizetype size)
{
    return QStringLiteral("(function(){var h=window.__ovFetchBodies;if(!h){h=Object.create(null);"
                          "Object.defineProperty(window,'__ovFetchBodies',{value:h,configurable:true,writable:true});}"
                          "var b=new Uint8Array(%2);for(var i=0;i<b.length;++i)b[i]=(i*7)&255;h[%1]=b;return true;})()")
        .arg(id)
        .arg(size);
}

// The page's route holds nothing: no streamed body waits in it.
const QString kRouteHoldsNothing = QStringLiteral("window.__ovRoute.held() === 0");

QString heldScript(qint64 id)
{
    return QStringLiteral("!!(window.__ovFetchBodies && window.__ovFetchBodies[%1])").arg(id);
}

std::unique_ptr<WindowsWebScreen> openWithLimits(int port, const bridge::Limits &limits)
{
    const std::optional<OrvaneServer> server = OrvaneServer::parse(QStringLiteral("127.0.0.1:%1").arg(port));
    auto screen = std::make_unique<WindowsWebScreen>(*server, QString(), nullptr, limits);
    screen->show();
    return screen;
}

} // namespace

class TestWebRouteBodies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void bodiesCrossWhole_data();
    void bodiesCrossWhole();
    void thePageReadsNoMoreThanTheCallerTakes_data();
    void thePageReadsNoMoreThanTheCallerTakes();
    void takingAKeptBody_data();
    void takingAKeptBody();
    void pageAnswersOnItsOwn_data();
    void pageAnswersOnItsOwn();
    void streamCutInTheMiddle();
    void newDocumentWhileABodyStreams();

private:
    std::unique_ptr<FreshHome> m_home;
};

void TestWebRouteBodies::initTestCase()
{
    m_home = std::make_unique<FreshHome>();
}

void TestWebRouteBodies::init()
{
    forgetSession();
}

void TestWebRouteBodies::bodiesCrossWhole_data()
{
    QTest::addColumn<int>("pad");
    QTest::newRow("small: inline in the message") << 10;
    QTest::newRow("just over the inline limit: kept, one slice") << int(bridge::kFetchInlineLimitBytes);
    QTest::newRow("several slices") << int(3 * pagebody::kSliceBytes + 12345);
    QTest::newRow("more slices than are in flight at once")
        << int((pagebody::kSlicesInFlight + 3) * pagebody::kSliceBytes);
}

// Whatever way it crosses, the body is the appliance's answer, byte for byte, and the page keeps nothing.
void TestWebRouteBodies::bodiesCrossWhole()
{
    QFETCH(int, pad);
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/echo?pad=%2").arg(devbox.port()).arg(pad));
    const RouteResponse answer = QCoro::waitFor(routed(QStringLiteral("GET"), url, std::nullopt));
    QCOMPARE(answer.status, 200);
    const QJsonObject echo = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(echo.value(QStringLiteral("pad")).toString(), QString(pad, u'x'));
    QCOMPARE(echo.value(QStringLiteral("target")).toString(), QStringLiteral("/api/echo?pad=%1").arg(pad));
    QCOMPARE(screen->pendingFetchCount(), 0);
    QCOMPARE(screen->streamingFetchCount(), 0);
    QVERIFY(js(screen.get(), QStringLiteral("Object.keys(window.__ovFetchBodies || {}).length === 0")).toBool());
    QVERIFY(js(screen.get(), kRouteHoldsNothing).toBool());
}

void TestWebRouteBodies::thePageReadsNoMoreThanTheCallerTakes_data()
{
    QTest::addColumn<int>("pad");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("fits");
    QTest::newRow("within the caller's limit") << 1000 << qint64(4096) << true;
    QTest::newRow("past it, under the inline limit") << 10000 << qint64(4096) << false;
    QTest::newRow("past it, a body the page would keep") << 200000 << qint64(65536) << false;
}

// A caller that takes at most maxBytes: the page stops reading there, and the request ends as too large.
void TestWebRouteBodies::thePageReadsNoMoreThanTheCallerTakes()
{
    QFETCH(int, pad);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, fits);
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    const QString path = QStringLiteral("/api/echo?pad=%1").arg(pad);

    const RouteResponse answer =
        QCoro::waitFor(PageFetchRoute::current()(QStringLiteral("GET"), QUrl(path), std::nullopt, maxBytes));
    QCOMPARE(answer.status, fits ? 200 : 599);
    QCOMPARE(answer.overLimitBytes, fits ? 0 : maxBytes);
    QCOMPARE(answer.body.isEmpty(), !fits);
    QVERIFY(js(screen.get(), QStringLiteral("Object.keys(window.__ovFetchBodies || {}).length === 0")).toBool());

    const OvReply reply = QCoro::waitFor(
        OvHttp::get(screen->server(), path, {}, OvHttp::kTimeout, {.owner = nullptr, .maxBytes = maxBytes}));
    if (fits)
        QVERIFY2(reply && reply->status == 200, qPrintable(reply ? QString() : reply.error().text));
    else
        QCOMPARE(reply.error().kind, OvError::Kind::TooLarge);
}

void TestWebRouteBodies::takingAKeptBody_data()
{
    QTest::addColumn<qint64>("keptId"); // 0: the page keeps nothing
    QTest::addColumn<int>("keptBytes");
    QTest::addColumn<QString>("before"); // run in the page after it kept the bytes, before the client takes them
    QTest::addColumn<bool>("newDocument"); // then the view loads another document of the appliance
    QTest::addColumn<int>("announced"); // the size the client takes
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("taken");

    const int size = int(2 * pagebody::kSliceBytes + 777);
    QTest::newRow("taken in slices") << qint64(7) << size << QString() << false << size << true << true;
    QTest::newRow("one byte") << qint64(7) << 1 << QString() << false << 1 << true << true;
    QTest::newRow("the page deleted its copy")
        << qint64(7) << size << QStringLiteral("delete window.__ovFetchBodies[7]") << false << size << true << false;
    QTest::newRow("the page dropped its holder")
        << qint64(7) << size << QStringLiteral("delete window.__ovFetchBodies") << false << size << true << false;
    QTest::newRow("another document between the message and the bytes")
        << qint64(7) << size << QString() << true << size << true << false;
    QTest::newRow("fewer bytes than announced") << qint64(7) << size << QString() << false << size + 1 << true << false;
    QTest::newRow("a copy longer than announced: the announced bytes")
        << qint64(7) << size << QString() << false << size - 1 << true << true;
    QTest::newRow("bytes only under another id") << qint64(8) << size << QString() << false << size << true << false;
    QTest::newRow("a text where the bytes were")
        << qint64(7) << size << QStringLiteral("window.__ovFetchBodies[7] = 'x'.repeat(%1)").arg(size) << false << size
        << true << false;
    QTest::newRow("the request no longer waits") << qint64(7) << size << QString() << false << size << false << false;
}

// The transfer itself, from a real page: what it takes, and that the page's copy goes either way.
void TestWebRouteBodies::takingAKeptBody()
{
    QFETCH(qint64, keptId);
    QFETCH(int, keptBytes);
    QFETCH(QString, before);
    QFETCH(bool, newDocument);
    QFETCH(int, announced);
    QFETCH(bool, wanted);
    QFETCH(bool, taken);

    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(js(screen.get(), keepScript(keptId, keptBytes)).toBool());
    if (!before.isEmpty())
        js(screen.get(), before);
    if (newDocument)
        QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/errors'")));

    const QPointer<QWebEnginePage> page(screen->page());
    const QUrl appliance = screen->server().url();
    const std::function<bool()> stillWanted = [wanted] { return wanted; };
    const std::optional<QByteArray> body = QCoro::waitFor(pagebody::take(page, appliance, 7, announced, stillWanted));
    QCOMPARE(body.has_value(), taken);
    if (taken)
        QVERIFY(*body == pattern(announced));
    // The client's id is never left behind in the page; another id's bytes are the page's own business.
    QTRY_VERIFY(!js(screen.get(), heldScript(7)).toBool());
    if (keptId != 7 && !newDocument)
        QVERIFY(js(screen.get(), heldScript(keptId)).toBool());
}

void TestWebRouteBodies::pageAnswersOnItsOwn_data()
{
    QTest::addColumn<QString>("script"); // the page's own doing while the screen's first request (id 1) waits
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QString post = QStringLiteral("window.chrome.webview.postMessage(JSON.stringify(%1));");
    const QString keepHi = QStringLiteral("%1;window.__ovFetchBodies[%2][0]=104;window.__ovFetchBodies[%2][1]=105;");
    // "hi" kept under an id: two bytes of pattern, then overwritten.
    const auto keep = [&](int id) { return keepHi.arg(keepScript(id, 2)).arg(id); };
    const QString inlineAnswer = post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:201,data:'aGk='}"));

    // Each of these is followed by nothing else: the answer is what the route returns.
    QTest::newRow("its own bytes for its own request")
        << keep(1) + post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:2}")) << 200 << QByteArray("hi");
    QTest::newRow("it deleted its copy") << post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:2}")) << 599
                                         << QByteArray();
    QTest::newRow("bytes under another id")
        << keep(2) + post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:2}")) << 599 << QByteArray();
    QTest::newRow("zero bytes") << post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:0}")) << 200
                                << QByteArray();
    QTest::newRow("over the route's limit")
        << keep(1) + post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:65537}")) << 599 << QByteArray();
    QTest::newRow("a size that is no number") << post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:'2'}"))
            + inlineAnswer << 201 << QByteArray("hi");
    // These end with an inline answer for the waiting request: it is what counts when the first did nothing.
    QTest::newRow("an answer for an id it was never asked")
        << keep(101) + post.arg(QStringLiteral("{ch:'OVFetch',id:101,status:200,size:2}")) + inlineAnswer << 201
        << QByteArray("hi");
    QTest::newRow("a second answer while the bytes cross")
        << keep(1) + post.arg(QStringLiteral("{ch:'OVFetch',id:1,status:200,size:2}")) + inlineAnswer << 200
        << QByteArray("hi");
}

// A page can always answer the requests it was given (it makes them); it cannot answer one it was not
// given, answer one twice, or hand bytes from elsewhere for one.
void TestWebRouteBodies::pageAnswersOnItsOwn()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    START_DEVBOX(devbox, 0, {QStringLiteral("--delay"), QStringLiteral("/api/echo=20000")});
    bridge::Limits limits;
    limits.fetchBodyBytes = 65536;
    auto screen = openWithLimits(devbox.port(), limits);
    QSignalSpy completed(screen.get(), &WindowsWebScreen::navigationCompleted);
    QVERIFY(waitForPage(screen.get(), completed));

    auto answer = std::make_shared<std::optional<RouteResponse>>();
    keepAnswer(routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/echo")), std::nullopt), answer);
    QCOMPARE(screen->pendingFetchCount(), 1);
    js(screen.get(), script);
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 10000);
    QCOMPARE((*answer)->status, status);
    QCOMPARE((*answer)->body, body);
    QCOMPARE(screen->pendingFetchCount(), 0);
    QTRY_VERIFY(!js(screen.get(), heldScript(1)).toBool());
}

// The connection closes in the middle of a body the page streams: the request fails, nothing of it stays.
void TestWebRouteBodies::streamCutInTheMiddle()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    // An image the devbox sends as it is (no compression): the cut falls where it says.
    const QString path = QStringLiteral("/api/images/huge.png");
    // Each request has an address of its own, so that no cache answers it (the fault ignores the query).
    const RouteResponse whole =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(path + QStringLiteral("?n=1")), std::nullopt));
    QCOMPARE(whole.status, 200);
    const qsizetype cutAt = 3 * bridge::kFetchInlineLimitBytes;
    QVERIFY(whole.body.size() > cutAt + bridge::StreamedBody::kSliceBytes / 4);

    QVERIFY(devbox.setFault(path, QJsonObject{{"mode", "cut"}, {"bytes", qint64(cutAt)}}));
    const RouteResponse cut =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(path + QStringLiteral("?n=2")), std::nullopt));
    QCOMPARE(cut.status, 599);
    QCOMPARE(cut.body, QByteArray());
    QCOMPARE(cut.overLimitBytes, 0);
    QCOMPARE(screen->pendingFetchCount(), 0);
    QCOMPARE(screen->streamingFetchCount(), 0);
    QVERIFY(js(screen.get(), kRouteHoldsNothing).toBool());

    // The route is fine for the next answer.
    QVERIFY(devbox.clearFault(path));
    const RouteResponse again =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(path + QStringLiteral("?n=3")), std::nullopt));
    QCOMPARE(again.status, 200);
    QVERIFY(again.body == whole.body);
}

// The view moves to another document while a large body streams: the request fails at once, what the
// old document still sends is dropped, and the new document's route answers as usual.
void TestWebRouteBodies::newDocumentWhileABodyStreams()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    auto answer = std::make_shared<std::optional<RouteResponse>>();
    const QUrl large(QStringLiteral("/api/echo?pad=%1").arg(64 * 1024 * 1024));
    keepAnswer(routed(QStringLiteral("GET"), large, std::nullopt), answer);
    QVERIFY2(waitLive([&] { return screen->streamingFetchCount() == 1 || answer->has_value(); }, kPageWorkMs),
             qPrintable(stateOf(screen.get())));
    QVERIFY2(!answer->has_value(), "the body came whole before the test could move the view");

    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/errors'")));
    QVERIFY(answer->has_value());
    QCOMPARE((*answer)->status, 599);
    QCOMPARE((*answer)->body, QByteArray());
    QCOMPARE(screen->pendingFetchCount(), 0);
    QCOMPARE(screen->streamingFetchCount(), 0);

    // The new document's own route: a streamed answer, whole.
    const int pad = 3 * int(bridge::StreamedBody::kSliceBytes);
    const QUrl url(QStringLiteral("/api/echo?pad=%1").arg(pad));
    const RouteResponse next = QCoro::waitFor(routed(QStringLiteral("GET"), url, std::nullopt));
    QCOMPARE(next.status, 200);
    QCOMPARE(QJsonDocument::fromJson(next.body).object().value(QStringLiteral("pad")).toString(), QString(pad, u'x'));
    QCOMPARE((*answer)->status, 599);
    QVERIFY(js(screen.get(), kRouteHoldsNothing).toBool());
}

QTEST_MAIN(TestWebRouteBodies)
#include "test_web_route_bodies.moc"

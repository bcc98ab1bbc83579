#include "DevboxProcess.h"
#include "services/AccessKey.h"
#include "services/Http.h"
#include "services/ManualClock.h"
#include "services/OvHttp.h"
#include "services/web/PageFetchRoute.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QCoreApplication>
#include <QTest>

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace {
OrvaneServer serverAt(int port)
{
    return OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), port);
}

QJsonObject echoOf(const OvReply &reply)
{
    return QJsonDocument::fromJson(reply->body).object();
}

// Where a request ended: with a reply, or unwound because its owner went; and how often it ended.
struct Tracked {
    bool replied = false;
    bool ownerGone = false;
    int endings = 0;
    OvReply reply;
};

QCoro::Task<> track(QCoro::Task<OvReply> request, std::shared_ptr<Tracked> into)
{
    try {
        into->reply = co_await request;
        into->replied = true;
    } catch (const OvOwnerGone &) {
        into->ownerGone = true;
    }
    ++into->endings;
}

std::shared_ptr<Tracked> tracked(QCoro::Task<OvReply> request)
{
    auto into = std::make_shared<Tracked>();
    track(std::move(request), into);
    return into;
}

int liveReplies()
{
    return int(http::network().findChildren<QNetworkReply *>().size());
}

// One request by its method's name, as a screen makes it (GET without a query, DELETE without a body).
QCoro::Task<OvReply> request(const QString &method, const OrvaneServer &server, const QString &path,
                             const QByteArray &body = {}, std::chrono::milliseconds timeout = OvHttp::kTimeout)
{
    if (method == u"POST")
        return OvHttp::post(server, path, body, timeout);
    if (method == u"PUT")
        return OvHttp::put(server, path, body, timeout);
    if (method == u"DELETE")
        return OvHttp::del(server, path, timeout);
    return OvHttp::get(server, path, {}, timeout);
}

// A page fetch function for tests: records every call and answers when told to.
struct ScriptedRoute {
    struct Call {
        QString method;
        QUrl url;
        std::optional<QByteArray> body;
        qint64 maxBytes = 0;
    };
    QList<Call> calls;
    RouteResponse answer{200, QByteArrayLiteral("{\"via\":\"page\"}")};
    bool hold = false; // answers only once released
    int answered = 0; // answers handed back to the client, late ones too
    std::function<void()> answering; // called as the page hands its answer back
    std::unique_ptr<QObject> release = std::make_unique<QObject>();
    // Carried by every copy of the function: alive while anyone still holds one.
    std::shared_ptr<int> token = std::make_shared<int>(0);

    PageFetchRoute::Function function()
    {
        return [this, token = token](QString method, QUrl url, std::optional<QByteArray> body,
                                     qint64 maxBytes) -> QCoro::Task<RouteResponse> {
            calls.append({method, url, body, maxBytes});
            const RouteResponse response = answer;
            if (hold)
                co_await qCoro(release.get(), &QObject::objectNameChanged);
            ++answered;
            if (answering)
                answering();
            co_return response;
        };
    }
    void letGo() { release->setObjectName(QStringLiteral("go")); }
};
} // namespace

// The request helper against the development appliance: where the key goes, how URLs are built,
// time and size limits, the page fetch route and requests tied to an owner.
class TestOvHttp : public QObject {
    Q_OBJECT
private slots:
    void headersForFollowThePortRule();
    void keyHeaderOnTheWire_data();
    void keyHeaderOnTheWire();
    void anotherOriginGetsNoKey_data();
    void anotherOriginGetsNoKey();
    void sameOriginComparesParsedUrls_data();
    void sameOriginComparesParsedUrls();
    void onlyHttpAndHttpsAreRequested_data();
    void onlyHttpAndHttpsAreRequested();
    void queryMerge_data();
    void queryMerge();
    void queryReachesTheAppliance();
    void bodiesAreSentUnchanged_data();
    void bodiesAreSentUnchanged();
    void statusIsAnAnswerNotAFailure();
    void networkFailureCarriesTheClientsText();
    void timeLimitAbortsTheRequest_data();
    void timeLimitAbortsTheRequest();
    void answerOverTheSizeLimitFails_data();
    void answerOverTheSizeLimitFails();
    void routeTakesTheRequestWithoutHeaders_data();
    void routeTakesTheRequestWithoutHeaders();
    void routeIsReadOncePerRequest();
    void routeAnswersOtherOrigins599_data();
    void routeAnswersOtherOrigins599();
    void routeTimeLimitDoesNotCancelThePage();
    void routeFailuresAndLimits();
    void routeHandleEmptiesOnlyItsOwnFill();
    void ownerDestroyedAbortsTheDirectRequest();
    void ownerDestroyedDuringARoutedRequest();
    void ownerDestroyedAfterThePageAnswered();
    void ownerThatStaysGetsTheReply();

    void cleanup();
};

void TestOvHttp::cleanup()
{
    PageFetchRoute::install({}).release();
}

void TestOvHttp::headersForFollowThePortRule()
{
    const OrvaneServer plain(QStringLiteral("Edge"), QStringLiteral("192.168.1.50"), 80);
    const OrvaneServer gateway(QStringLiteral("Edge"), QStringLiteral("192.168.1.50"), 1337);
    QVERIFY(OvHttp::headersFor(plain).isEmpty());
    const OvHttp::Headers headers = OvHttp::headersFor(gateway);
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.value(accesskey::kHeaderName), QByteArray(ORVANE_TEST_ACCESS_KEY));
    // An extra entry of the same name in another case replaces the key header.
    const OvHttp::Headers replaced = OvHttp::headersFor(gateway, {{"x-ov-zavudo-key", "other"}, {"Accept", "a/b"}});
    QCOMPARE(replaced.size(), 2);
    QCOMPARE(replaced.value("x-ov-zavudo-key"), QByteArray("other"));
    QVERIFY(!OvHttp::sessionCookie());
}

void TestOvHttp::keyHeaderOnTheWire_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("keyHeaders");
    QTest::newRow("port 80: never") << 80 << 0;
    QTest::newRow("any other port: exactly one") << 0 << 1;
}

void TestOvHttp::keyHeaderOnTheWire()
{
    QFETCH(int, port);
    QFETCH(int, keyHeaders);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, port, false, &error), qPrintable(error));
    const OrvaneServer server = serverAt(devbox.port());
    const QString path = QStringLiteral("/api/echo");

    for (const QString &method : QStringList{"GET", "POST", "PUT", "DELETE"}) {
        const OvReply reply = QCoro::waitFor(request(method, server, path, "{}"));
        QVERIFY2(reply, qPrintable(reply.error().text));
        QCOMPARE(reply->status, 200);
        QCOMPARE(echoOf(reply).value(QStringLiteral("keyHeaders")).toInt(), keyHeaders);
    }
    // Whatever the headers given: a direct request to port 80 carries no key.
    const OvReply forced = QCoro::waitFor(OvHttp::sendDirect("GET", server, OvHttp::urlFor(server, path),
                                                             {{accesskey::kHeaderName, accesskey::value()}},
                                                             std::nullopt, OvHttp::kTimeout, {}));
    QVERIFY(forced);
    QCOMPARE(echoOf(forced).value(QStringLiteral("keyHeaders")).toInt(), keyHeaders);
    // The devbox writes its log line after the answer.
    QTRY_COMPARE(devbox.requestsFor(path).size(), 5);
    const QList<QJsonObject> seen = devbox.requestsFor(path);
    for (const QJsonObject &request : seen)
        QCOMPARE(DevboxProcess::headerPresent(request, QStringLiteral("X-OV-Zavudo-Key")), keyHeaders == 1);
}

void TestOvHttp::anotherOriginGetsNoKey_data()
{
    QTest::addColumn<QString>("pathTemplate"); // with the ports of {appliance} and {other}
    QTest::addColumn<bool>("toOther");
    QTest::newRow("absolute URL, other port") << "http://127.0.0.1:{other}/api/echo" << true;
    QTest::newRow("network-path reference") << "//127.0.0.1:{other}/api/echo" << true;
    QTest::newRow("appliance's origin as user info")
        << "http://127.0.0.1:{appliance}@127.0.0.1:{other}/api/echo" << true;
    QTest::newRow("same port, another host name") << "http://localhost:{appliance}/api/echo" << false;
}

void TestOvHttp::anotherOriginGetsNoKey()
{
    QFETCH(QString, pathTemplate);
    QFETCH(bool, toOther);
    DevboxProcess appliance;
    DevboxProcess other;
    QString error;
    QVERIFY2(appliance.start({}, 0, false, &error), qPrintable(error));
    QVERIFY2(other.start({}, 0, false, &error), qPrintable(error));
    const QString path = QString(pathTemplate)
                             .replace(QStringLiteral("{appliance}"), QString::number(appliance.port()))
                             .replace(QStringLiteral("{other}"), QString::number(other.port()));

    const OvReply reply = QCoro::waitFor(OvHttp::get(serverAt(appliance.port()), path));
    QVERIFY2(reply, qPrintable(reply.error().text));
    // The receiving devbox wants the key: without it the answer is 401, still an answer.
    QCOMPARE(reply->status, 401);
    const DevboxProcess &receiver = toOther ? other : appliance;
    QTRY_COMPARE(receiver.requestsFor(QStringLiteral("/api/echo")).size(), 1);
    const QList<QJsonObject> seen = receiver.requestsFor(QStringLiteral("/api/echo"));
    QVERIFY(!DevboxProcess::headerPresent(seen.first(), QStringLiteral("X-OV-Zavudo-Key")));
    QVERIFY(!DevboxProcess::headerPresent(seen.first(), QStringLiteral("Authorization")));
}

void TestOvHttp::sameOriginComparesParsedUrls_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("identical") << "http://edge:1337/x"
                               << "http://edge:1337/y?z" << true;
    QTest::newRow("http default port") << "http://edge/x"
                                       << "http://edge:80" << true;
    QTest::newRow("https default port") << "https://edge/x"
                                        << "https://edge:443" << true;
    QTest::newRow("host case") << "http://EDGE.lan:1337"
                               << "http://edge.lan:1337" << true;
    QTest::newRow("other port") << "http://edge:1338"
                                << "http://edge:1337" << false;
    QTest::newRow("other scheme") << "https://edge:1337"
                                  << "http://edge:1337" << false;
    QTest::newRow("prefix of a longer host") << "http://edge:1337.evil.example"
                                             << "http://edge:1337" << false;
    QTest::newRow("host as a prefix") << "http://edge.lan.evil.example:1337"
                                      << "http://edge.lan:1337" << false;
    QTest::newRow("user info") << "http://edge:1337@evil.example:1337"
                               << "http://edge:1337" << false;
    QTest::newRow("user info on the same origin") << "http://me@edge:1337"
                                                  << "http://edge:1337" << false;
    QTest::newRow("not a web address") << "ftp://edge:1337"
                                       << "ftp://edge:1337" << false;
}

void TestOvHttp::sameOriginComparesParsedUrls()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(OvHttp::sameOrigin(QUrl(a), QUrl(b)), same);
    QCOMPARE(OvHttp::sameOrigin(QUrl(b), QUrl(a)), same);
}

void TestOvHttp::onlyHttpAndHttpsAreRequested_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("ftp") << "ftp://127.0.0.1/file";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("data") << "data:text/plain,hello";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("http without a host") << "http:///api/echo";
}

void TestOvHttp::onlyHttpAndHttpsAreRequested()
{
    QFETCH(QString, path);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const OrvaneServer server = serverAt(devbox.port());

    // Refused before anything is sent: the answer is there without waiting.
    QCoro::Task<OvReply> request = OvHttp::get(server, path);
    QVERIFY(request.isReady());
    const OvReply reply = QCoro::waitFor(request);
    QVERIFY(!reply);
    QCOMPARE(reply.error().kind, OvError::Kind::BadAddress);
    QCOMPARE(reply.error().text, QStringLiteral("Only http and https addresses can be requested"));

    // Through the route as well: the page is never asked.
    ScriptedRoute route;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    const OvReply routed = QCoro::waitFor(OvHttp::post(server, path, "{}"));
    QCOMPARE(routed.error().kind, OvError::Kind::BadAddress);
    QVERIFY(route.calls.isEmpty());
    QVERIFY(devbox.requests().isEmpty());
}

void TestOvHttp::queryMerge_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<OvHttp::Query>("query");
    QTest::addColumn<QString>("url");
    const OvHttp::Query a1{{QStringLiteral("a"), QStringLiteral("1")}};
    QTest::newRow("added") << "/api/x" << a1 << "http://192.168.1.50:1337/api/x?a=1";
    QTest::newRow("replaces one, keeps the other")
        << "/api/x?a=0&b=2" << a1 << "http://192.168.1.50:1337/api/x?a=1&b=2";
    QTest::newRow("empty query leaves the URL as it is")
        << "/api/x?b=2&b=3&flag#part" << OvHttp::Query() << "http://192.168.1.50:1337/api/x?b=2&b=3&flag#part";
    QTest::newRow("repeated name replaced once")
        << "/api/x?a=0&c=3&a=9" << a1 << "http://192.168.1.50:1337/api/x?a=1&c=3";
    QTest::newRow("reserved characters encoded")
        << "/api/x" << OvHttp::Query{{QStringLiteral("q"), QStringLiteral("a b&c=d+é#")}}
        << "http://192.168.1.50:1337/api/x?q=a%20b%26c%3Dd%2B%C3%A9%23";
    QTest::newRow("relative path") << "api/x" << a1 << "http://192.168.1.50:1337/api/x?a=1";
    QTest::newRow("absolute URL keeps its own origin")
        << "https://cdn.example/p?z=1" << a1 << "https://cdn.example/p?z=1&a=1";
}

void TestOvHttp::queryMerge()
{
    QFETCH(QString, path);
    QFETCH(OvHttp::Query, query);
    QFETCH(QString, url);
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("192.168.1.50"), 1337);
    QCOMPARE(OvHttp::urlFor(server, path, query).toString(QUrl::FullyEncoded), url);
}

void TestOvHttp::queryReachesTheAppliance()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const OvReply reply = QCoro::waitFor(
        OvHttp::get(serverAt(devbox.port()), QStringLiteral("/api/echo?a=0&b=2"),
                    {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("q"), QStringLiteral("a b&c=d+é")}}));
    QVERIFY2(reply, qPrintable(reply.error().text));
    const QJsonObject echo = echoOf(reply);
    QCOMPARE(echo.value(QStringLiteral("path")).toString(), QStringLiteral("/api/echo"));
    QCOMPARE(echo.value(QStringLiteral("target")).toString(),
             QStringLiteral("/api/echo?a=1&b=2&q=a%20b%26c%3Dd%2B%C3%A9"));
    const QJsonObject query = echo.value(QStringLiteral("query")).toObject();
    QCOMPARE(query.size(), 3);
    QCOMPARE(query.value(QStringLiteral("a")).toString(), QStringLiteral("1"));
    QCOMPARE(query.value(QStringLiteral("b")).toString(), QStringLiteral("2"));
    QCOMPARE(query.value(QStringLiteral("q")).toString(), QStringLiteral("a b&c=d+é"));
}

void TestOvHttp::bodiesAreSentUnchanged_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contentType"); // empty: none sent
    const QByteArray json =
        QByteArrayLiteral("{ \"name\": \"Zo\xc3\xab\",\n  \"n\": [1, 2.50, -0], \"s\": \"a\\u0000b\" }");
    QTest::newRow("POST") << "POST" << json << "application/json";
    QTest::newRow("PUT") << "PUT" << json << "application/json";
    QTest::newRow("POST, empty body") << "POST" << QByteArray() << "application/json";
    QTest::newRow("DELETE") << "DELETE" << QByteArray() << "";
    QTest::newRow("GET") << "GET" << QByteArray() << "";
}

void TestOvHttp::bodiesAreSentUnchanged()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, contentType);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const OrvaneServer server = serverAt(devbox.port());
    const QString path = QStringLiteral("/api/echo");

    const OvReply reply = QCoro::waitFor(request(method, server, path, body));
    QVERIFY2(reply, qPrintable(reply.error().text));
    QCOMPARE(reply->status, 200);
    const QJsonObject echo = echoOf(reply);
    QCOMPARE(echo.value(QStringLiteral("method")).toString(), method);
    QCOMPARE(echo.value(QStringLiteral("body")).toString().toUtf8(), body);
    QCOMPARE(echo.value(QStringLiteral("contentType")).toString(), contentType);
    // The appliance's own headers come back with a direct answer.
    QCOMPARE(reply->header("content-type"), QByteArray("application/json"));
}

void TestOvHttp::statusIsAnAnswerNotAFailure()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--status"), QStringLiteral("/api/echo=503")}, 0, false, &error),
             qPrintable(error));
    const OvReply reply = QCoro::waitFor(OvHttp::get(serverAt(devbox.port()), QStringLiteral("/api/echo")));
    QVERIFY(reply);
    QCOMPARE(reply->status, 503);
    QVERIFY(!reply->isSuccess());
    QVERIFY(reply->text().contains(QStringLiteral("Status 503")));
    QCOMPARE(OvError::status(reply->status).text, QStringLiteral("HTTP 503"));
}

void TestOvHttp::networkFailureCarriesTheClientsText()
{
    const OvReply reply =
        QCoro::waitFor(OvHttp::get(serverAt(DevboxProcess::unusedPort()), QStringLiteral("/api/echo")));
    QVERIFY(!reply);
    QCOMPARE(reply.error().kind, OvError::Kind::Network);
    QCOMPARE(reply.error().text, QStringLiteral("Connection refused"));
}

void TestOvHttp::timeLimitAbortsTheRequest_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("throughThePage");
    QTest::newRow("GET") << "GET" << false;
    QTest::newRow("POST") << "POST" << false;
    QTest::newRow("PUT") << "PUT" << false;
    QTest::newRow("DELETE") << "DELETE" << false;
    QTest::newRow("GET through the page") << "GET" << true;
}

void TestOvHttp::timeLimitAbortsTheRequest()
{
    QFETCH(QString, method);
    QFETCH(bool, throughThePage);
    ManualClock clock;
    appclock::install(&clock);
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    // The appliance, or the page, holds the answer until long after the limit.
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--delay"), QStringLiteral("/api/echo=600000")}, 0, false, &error),
             qPrintable(error));
    ScriptedRoute route;
    route.hold = true;
    PageFetchRoute::Handle handle;
    if (throughThePage)
        handle = PageFetchRoute::install(route.function());
    const OrvaneServer server = serverAt(devbox.port());
    constexpr auto kLimit = 200ms;

    const auto result = tracked(request(method, server, QStringLiteral("/api/echo"), "{}", kLimit));
    QTRY_COMPARE(clock.nextDue(), std::optional(kLimit));
    clock.advance(kLimit - 1ms);
    QCoreApplication::processEvents();
    QVERIFY(!result->replied);
    clock.advance(1ms);
    QTRY_VERIFY(result->replied);
    QVERIFY(!result->reply);
    QCOMPARE(result->reply.error().kind, OvError::Kind::TimedOut);
    QCOMPARE(result->reply.error().text, QStringLiteral("No answer within 200 ms"));
    // Aborted, not left running: the reply is gone from the network client.
    QTRY_COMPARE(liveReplies(), 0);
    if (throughThePage) {
        QCOMPARE(route.calls.size(), 1);
        route.letGo();
        QTest::qWait(0);
    }
}

void TestOvHttp::answerOverTheSizeLimitFails_data()
{
    QTest::addColumn<QStringList>("devboxArgs");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("failure"); // empty: the answer arrives whole
    QTest::newRow("padded echo over 64 KiB")
        << QStringList{} << "/api/echo?pad=200000" << qint64(64 * 1024) << "The answer is larger than 64 KiB";
    QTest::newRow("padded echo under the default limit")
        << QStringList{} << "/api/echo?pad=200000" << OvHttp::kJsonReplyLimitBytes << "";
    QTest::newRow("endless answer, default limit")
        << QStringList{"--endless-root"} << "/" << OvHttp::kJsonReplyLimitBytes << "The answer is larger than 16 MiB";
    QTest::newRow("odd limit") << QStringList{} << "/api/echo?pad=5000" << qint64(1000)
                               << "The answer is larger than 1000 bytes";
}

void TestOvHttp::answerOverTheSizeLimitFails()
{
    QFETCH(QStringList, devboxArgs);
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, failure);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(devboxArgs, 0, false, &error), qPrintable(error));

    const OvReply reply =
        QCoro::waitFor(OvHttp::get(serverAt(devbox.port()), path, {}, 10s, {.owner = nullptr, .maxBytes = maxBytes}));
    if (failure.isEmpty()) {
        QVERIFY2(reply, qPrintable(reply.error().text));
        QVERIFY(reply->body.size() > 200000);
        return;
    }
    QVERIFY(!reply);
    QCOMPARE(reply.error().kind, OvError::Kind::TooLarge);
    QCOMPARE(reply.error().text, failure);
    QTRY_COMPARE(liveReplies(), 0);
    QVERIFY(devbox.running());
}

void TestOvHttp::routeTakesTheRequestWithoutHeaders_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("GET") << "GET" << QByteArray();
    QTest::newRow("POST") << "POST" << QByteArray(" {\"a\": \"Zo\xc3\xab\"}\n");
    QTest::newRow("PUT") << "PUT" << QByteArray("[]");
    QTest::newRow("DELETE") << "DELETE" << QByteArray();
}

void TestOvHttp::routeTakesTheRequestWithoutHeaders()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const OrvaneServer server = serverAt(devbox.port());
    const QString path = QStringLiteral("/api/echo?x=1");

    ScriptedRoute route;
    route.answer = {201, QByteArrayLiteral("from the page")};
    const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    const OvReply reply = method == u"GET"
        ? QCoro::waitFor(OvHttp::get(server, path, {{QStringLiteral("y"), QStringLiteral("2")}}))
        : QCoro::waitFor(request(method, server, path, body));

    QVERIFY2(reply, qPrintable(reply.error().text));
    QCOMPARE(reply->status, 201);
    QCOMPARE(reply->body, QByteArray("from the page"));
    QVERIFY(reply->headers.isEmpty());
    QCOMPARE(route.calls.size(), 1);
    const ScriptedRoute::Call &call = route.calls.first();
    QCOMPARE(call.method, method);
    const QString expectedUrl = QStringLiteral("http://127.0.0.1:%1/api/echo?x=1%2")
                                    .arg(devbox.port())
                                    .arg(method == u"GET" ? QStringLiteral("&y=2") : QString());
    QCOMPARE(call.url.toString(QUrl::FullyEncoded), expectedUrl);
    if (method == u"POST" || method == u"PUT")
        QCOMPARE(call.body, std::optional<QByteArray>(body));
    else
        QVERIFY(!call.body);
    // The page reads no more of the answer than the caller takes.
    QCOMPARE(call.maxBytes, kOvJsonReplyLimitBytes);
    // The function is all the route gets: the appliance heard nothing from the app itself.
    QVERIFY(devbox.requests().isEmpty());
}

void TestOvHttp::routeAnswersOtherOrigins599_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("reachesThePage");
    // %1: the appliance's port
    QTest::newRow("a path") << "/outputs/a.png" << true;
    QTest::newRow("the appliance's own address") << "http://127.0.0.1:%1/outputs/a.png" << true;
    QTest::newRow("another host") << "http://198.51.100.7:%1/outputs/a.png" << false;
    QTest::newRow("another port") << "http://127.0.0.1:1/outputs/a.png" << false;
    QTest::newRow("another scheme") << "https://127.0.0.1:%1/outputs/a.png" << false;
    QTest::newRow("no scheme, another host") << "//198.51.100.7/outputs/a.png" << false;
}

// The page asks only its own origin: an address elsewhere would be fetched from the appliance.
void TestOvHttp::routeAnswersOtherOrigins599()
{
    QFETCH(QString, path);
    QFETCH(bool, reachesThePage);
    const OrvaneServer server = serverAt(4711);
    if (path.contains(u"%1"))
        path = path.arg(4711);
    ScriptedRoute route;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    const OvReply get = QCoro::waitFor(OvHttp::get(server, path));
    const OvReply post = QCoro::waitFor(OvHttp::post(server, path, QByteArrayLiteral("{}")));

    for (const OvReply &reply : {get, post}) {
        QVERIFY2(reply, qPrintable(reply.error().text));
        QCOMPARE(reply->status, reachesThePage ? 200 : 599);
        QCOMPARE(reply->body.isEmpty(), !reachesThePage);
    }
    QCOMPARE(route.calls.size(), reachesThePage ? 2 : 0);
}

void TestOvHttp::routeIsReadOncePerRequest()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    const OrvaneServer server = serverAt(devbox.port());

    ScriptedRoute first;
    first.hold = true;
    ScriptedRoute second;
    PageFetchRoute::Handle firstHandle = PageFetchRoute::install(first.function());
    const auto pending = tracked(OvHttp::get(server, QStringLiteral("/api/echo")));
    QCOMPARE(first.calls.size(), 1);

    // The page changes while the request waits: the request stays with the function it started with.
    PageFetchRoute::Handle secondHandle = PageFetchRoute::install(second.function());
    first.letGo();
    QTRY_VERIFY(pending->replied);
    QCOMPARE(pending->reply->body, first.answer.body);
    QVERIFY(second.calls.isEmpty());

    // The next request reads the slot again.
    QVERIFY(QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo"))));
    QCOMPARE(second.calls.size(), 1);
    QCOMPARE(first.calls.size(), 1);

    // Emptied: requests go directly.
    QVERIFY(secondHandle.release());
    const OvReply direct = QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo")));
    QVERIFY(direct);
    QCOMPARE(echoOf(direct).value(QStringLiteral("keyHeaders")).toInt(), 1);
    QTRY_COMPARE(devbox.requestsFor(QStringLiteral("/api/echo")).size(), 1);
    QCOMPARE(second.calls.size(), 1);
}

void TestOvHttp::routeTimeLimitDoesNotCancelThePage()
{
    ScriptedRoute route;
    route.hold = true;
    PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    const std::weak_ptr<int> function = std::exchange(route.token, {});
    const OrvaneServer server = serverAt(1337);

    QElapsedTimer clock;
    clock.start();
    const auto request = tracked(OvHttp::post(server, QStringLiteral("/api/echo"), "{}", 150ms));
    QTRY_VERIFY_WITH_TIMEOUT(request->replied, 5000);
    QVERIFY(!request->reply);
    QCOMPARE(request->reply.error().kind, OvError::Kind::TimedOut);
    QCOMPARE(request->reply.error().text, QStringLiteral("No answer within 150 ms"));
    QVERIFY(clock.elapsed() < 5000);
    // The page's request goes on: the function it runs in is kept for it after the page closed.
    QCOMPARE(route.answered, 0);
    QVERIFY(handle.release());
    QVERIFY(!function.expired());
    // Its late answer comes back and is dropped without harm: the caller heard once, of the time limit,
    // and the function goes with the answer.
    route.letGo();
    QTRY_COMPARE(route.answered, 1);
    QTRY_VERIFY(function.expired());
    QCOMPARE(request->endings, 1);
    QCOMPARE(request->reply.error().kind, OvError::Kind::TimedOut);
    QCOMPARE(route.calls.size(), 1);
}

void TestOvHttp::routeFailuresAndLimits()
{
    const OrvaneServer server = serverAt(1337);
    {
        const PageFetchRoute::Handle handle =
            PageFetchRoute::install([](QString, QUrl, std::optional<QByteArray>, qint64) -> QCoro::Task<RouteResponse> {
                throw std::runtime_error("the page went away");
                co_return RouteResponse{};
            });
        const OvReply reply = QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo")));
        QCOMPARE(reply.error().kind, OvError::Kind::Network);
        QCOMPARE(reply.error().text, QStringLiteral("The page could not make the request"));
    }
    {
        ScriptedRoute route;
        route.answer = {200, QByteArray(5000, 'x')};
        const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
        const OvReply reply = QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo"), {}, OvHttp::kTimeout,
                                                         {.owner = nullptr, .maxBytes = 4096}));
        QCOMPARE(reply.error().kind, OvError::Kind::TooLarge);
        QCOMPARE(reply.error().text, QStringLiteral("The answer is larger than 4 KiB"));
    }
    {
        // The page stopped reading past the route's own limit: too large, named by the smaller limit.
        struct Case {
            qint64 maxBytes;
            QString text;
        };
        for (const Case &c : {Case{4096, QStringLiteral("The answer is larger than 4 KiB")},
                              Case{kOvJsonReplyLimitBytes, QStringLiteral("The answer is larger than 8 KiB")}}) {
            ScriptedRoute route;
            route.answer = {599, {}, 8192};
            const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
            const OvReply reply = QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo"), {}, OvHttp::kTimeout,
                                                             {.owner = nullptr, .maxBytes = c.maxBytes}));
            QCOMPARE(reply.error().kind, OvError::Kind::TooLarge);
            QCOMPARE(reply.error().text, c.text);
            QCOMPARE(route.calls.value(0).maxBytes, c.maxBytes);
        }
    }
    {
        // The 599 a page answers for a document on another origin is an answer like any other.
        ScriptedRoute route;
        route.answer = {599, {}};
        const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
        const OvReply reply = QCoro::waitFor(OvHttp::get(server, QStringLiteral("/api/echo")));
        QVERIFY(reply);
        QCOMPARE(reply->status, 599);
    }
}

void TestOvHttp::routeHandleEmptiesOnlyItsOwnFill()
{
    ScriptedRoute a;
    ScriptedRoute b;
    QVERIFY(!PageFetchRoute::isSet());
    PageFetchRoute::Handle first = PageFetchRoute::install(a.function());
    QVERIFY(first.holdsSlot());
    PageFetchRoute::Handle second = PageFetchRoute::install(b.function());
    QVERIFY(!first.holdsSlot());
    // The first page closes after the second opened: the second page's route stays.
    QVERIFY(!first.release());
    QVERIFY(PageFetchRoute::isSet());
    QVERIFY(second.holdsSlot());
    {
        // Moved handles carry the fill; a destroyed handle empties the slot it still holds.
        PageFetchRoute::Handle moved = std::move(second);
        QVERIFY(!second.holdsSlot());
        QVERIFY(moved.holdsSlot());
    }
    QVERIFY(!PageFetchRoute::isSet());
    QVERIFY(!second.release());
}

void TestOvHttp::ownerDestroyedAbortsTheDirectRequest()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--delay"), QStringLiteral("/api/echo=5000")}, 0, false, &error),
             qPrintable(error));
    auto *screen = new QObject();
    const auto request = tracked(
        OvHttp::get(serverAt(devbox.port()), QStringLiteral("/api/echo"), {}, OvHttp::kTimeout, {.owner = screen}));
    QCOMPARE(liveReplies(), 1);

    QElapsedTimer clock;
    clock.start();
    delete screen;
    // Aborted at once, but the caller is unwound only after the destructor, from the event loop.
    QCOMPARE(liveReplies(), 1); // deleteLater, after the abort
    QVERIFY(!request->ownerGone);
    QTRY_VERIFY(request->ownerGone);
    QVERIFY(!request->replied);
    QVERIFY(clock.elapsed() < 4000);
    QTRY_COMPARE(liveReplies(), 0);
}

void TestOvHttp::ownerDestroyedDuringARoutedRequest()
{
    ScriptedRoute route;
    route.hold = true;
    PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    const std::weak_ptr<int> function = std::exchange(route.token, {});
    auto *screen = new QObject();
    const auto request =
        tracked(OvHttp::put(serverAt(1337), QStringLiteral("/api/echo"), "{}", OvHttp::kTimeout, {.owner = screen}));
    QCOMPARE(route.calls.size(), 1);
    delete screen;
    QVERIFY(!request->ownerGone);
    QTRY_VERIFY(request->ownerGone);
    QVERIFY(handle.release());
    QVERIFY(!function.expired());
    // The page answers after the owner went: the answer reaches nobody, and the function goes with it.
    route.letGo();
    QTRY_COMPARE(route.answered, 1);
    QTRY_VERIFY(function.expired());
    QVERIFY(!request->replied);
    QCOMPARE(request->endings, 1);
}

void TestOvHttp::ownerDestroyedAfterThePageAnswered()
{
    // The page answers, and the owner goes before the waiting caller is resumed (that resume is queued):
    // the caller must not run on with its owner gone.
    ScriptedRoute route;
    route.hold = true;
    const PageFetchRoute::Handle handle = PageFetchRoute::install(route.function());
    auto *screen = new QObject();
    // Queued before the answer's own resume, so it runs between the answer and the caller.
    route.answering = [screen] { QMetaObject::invokeMethod(qApp, [screen] { delete screen; }, Qt::QueuedConnection); };
    const auto request =
        tracked(OvHttp::get(serverAt(1337), QStringLiteral("/api/echo"), {}, OvHttp::kTimeout, {.owner = screen}));
    route.letGo();
    QTRY_COMPARE(request->endings, 1);
    QVERIFY(request->ownerGone);
    QVERIFY(!request->replied);
}

void TestOvHttp::ownerThatStaysGetsTheReply()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    QObject screen;
    const auto request = tracked(
        OvHttp::get(serverAt(devbox.port()), QStringLiteral("/api/echo"), {}, OvHttp::kTimeout, {.owner = &screen}));
    QTRY_VERIFY(request->replied);
    QVERIFY(request->reply);
    QCOMPARE(request->reply->status, 200);
    // The owner's later end does not reach the finished request.
    QObject *later = new QObject();
    const auto second = tracked(
        OvHttp::get(serverAt(devbox.port()), QStringLiteral("/api/echo"), {}, OvHttp::kTimeout, {.owner = later}));
    QTRY_VERIFY(second->replied);
    delete later;
    QTest::qWait(0);
    QVERIFY(!second->ownerGone);
}

QTEST_GUILESS_MAIN(TestOvHttp)
#include "test_ov_http.moc"

/*
 * Tests the JavaScript the bridge builds to run a request inside a web page, by handing each
 * script to a node harness and checking what it reports. A scenario object (script, page origin
 * and href, request path, how the fake fetch behaves, an optional body holder and scripts to run
 * afterwards) goes to the harness on standard input, and the harness answers with one JSON
 * document on standard output. runCase builds that scenario from a PageCase, runInPage runs the
 * process, and onlyPosted with fetchAnswer put the single posted message into the form the
 * expected rows use. The cases cover jsLiteral, buildFetchScript, buildTakeScript, buildRouteCall
 * run with routeScript, and originText against the origins the harness itself computes.
 * initTestCase runs before every case and calls SKIP_OUTSIDE_TEST_ENV when node cannot be found.
 */
#include "TestEnvSkip.h"
#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/PageOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace bridge;

namespace {
// The address every script is built for; PageCase's default origin is the same text, so a default
// case runs in the appliance's own document.
const QUrl kAppliance(QStringLiteral("http://edge.lan:1337"));
// The request id every script carries; expected messages use it, and the harness's holder is keyed
// by its text, "42".
constexpr qint64 kId = 42;

// Values a page, a server or a user could put in a request: each must reach fetch() as it was.
const QString kHostile = QString::fromUtf8("it's \"quoted\" `${x}` \\ \\\\ \\\" </script><script>alert(1)</script>"
                                           " <!-- \xE2\x80\xA8 \xE2\x80\xA9 \n\r\t caf\xC3\xA9 \xF0\x9F\x98\x80"
                                           " __OV_BODY__ __OV_PATH__ __OV_ID__");

// Looks for node under either executable name on PATH and returns the first path found; an empty
// result means neither exists.
QString node()
{
    for (const QString &name : {QStringLiteral("node"), QStringLiteral("nodejs")}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    // With an empty program, QProcess cannot start, so runInPage returns a null value rather than
    // a report.
    return {};
}

// Runs the harness on one case; a null value when it did not run to the end.
QJsonValue runInPage(const QJsonObject &scenario)
{
    // Runs the harness once per case, so no page state carries over from one case to the next.
    QProcess process;
    // ORVANE_FETCH_SCRIPT_HARNESS is a build-time path to the harness script, which node is given
    // as its only argument.
    process.start(node(), {QStringLiteral(ORVANE_FETCH_SCRIPT_HARNESS)});
    if (!process.waitForStarted())
        return {};
    // The whole scenario is written as one compact JSON document.
    process.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    // Sends end-of-file on the harness's standard input, marking the scenario as complete.
    process.closeWriteChannel();
    // A timeout after 30 s, a crash or a non-zero exit writes the harness's stderr as a warning
    // and yields a null value.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("harness: %s", process.readAllStandardError().constData());
        return {};
    }
    const QJsonDocument out = QJsonDocument::fromJson(process.readAllStandardOutput());
    // Script cases report an object and originOf reports an array; output that is not JSON becomes
    // an empty array, which toObject() in the callers turns into an empty object, read there as
    // "the harness did not run".
    return out.isObject() ? QJsonValue(out.object()) : QJsonValue(out.array());
}

// One page for the harness: by default a GET of /api/x from the appliance's own document, with
// fetch answering status 200 and a short base64 body.
struct PageCase {
    QString script;
    QString origin = QStringLiteral("http://edge.lan:1337"); // location.origin of the page
    QString path = QStringLiteral("/api/x");
    // Tells the harness's fake fetch what to do; the rows below also use the modes noBody, reject,
    // throw and bodyFails, and the fields chunkBytes and failAfterChunks.
    QJsonObject fetch{{"mode", "answer"}, {"status", 200}, {"bodyBase64", "b2s="}};
    QJsonObject holder; // window.__ovFetchBodies before the script, when not empty
};

// The href adds a path, a query and a fragment to the origin, so the page's address is more than
// its origin text.
QJsonObject runCase(const PageCase &c)
{
    QJsonObject scenario{{"script", c.script},
                         {"origin", c.origin},
                         {"href", c.origin + QStringLiteral("/app/chat?x=1#y")},
                         {"path", c.path},
                         {"fetch", c.fetch}};
    // The holder is sent only when set, so a case without one runs with no holder in the page at
    // all.
    if (!c.holder.isEmpty())
        scenario.insert("holder", c.holder);
    // A null value from a failed run becomes an empty object here.
    return runInPage(scenario).toObject();
}

// Expected bodies are written as base64 of their bytes, the form the messages carry.
QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The one message the script posted, as the client would read it.
QJsonObject onlyPosted(const QJsonObject &out)
{
    // Each posted entry is a string of JSON text; zero messages, more than one, or a non-string
    // entry give an empty object, which matches no expected message.
    const QJsonArray posted = out.value("posted").toArray();
    if (posted.size() != 1 || !posted.at(0).isString())
        return {};
    return QJsonDocument::fromJson(posted.at(0).toString().toUtf8()).object();
}

// The inline answer a client reads: channel, id, status and base64 data; status 0 with empty data
// is the form used for refusals and failures.
QJsonObject fetchAnswer(int status, const QString &data)
{
    return {{"ch", "OVFetch"}, {"id", kId}, {"status", status}, {"data", data}};
}
} // namespace

// Each case checks the script's outcome inside the simulated page: fetch calls made, messages
// posted, what the page holds and how much of a body it read.
class TestFetchScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void literalsCarryAnyText_data();
    void literalsCarryAnyText();
    void hostileValuesReachFetchUnchanged_data();
    void hostileValuesReachFetchUnchanged();
    void documentElsewhereGetsNoRequest_data();
    void documentElsewhereGetsNoRequest();
    void answers_data();
    void answers();
    void takeScript_data();
    void takeScript();
    void documentRoute_data();
    void documentRoute();
    void originTextMatchesTheBrowsers();
};

// Runs once before all cases, so without node no case runs against the harness.
void TestFetchScript::initTestCase()
{
    if (node().isEmpty())
        SKIP_OUTSIDE_TEST_ENV(
            "node is not installed: the fetch script cannot be run (scripts/install-deps installs it)");
}

// Rows: the mixed quotes, markup, line separators and placeholder-like text of kHostile, control
// characters including NUL, and a null QString.
void TestFetchScript::literalsCarryAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("hostile") << kHostile;
    QTest::newRow("control characters") << QString::fromUtf8("\x01\x1f\x7f") + QChar(0);
    QTest::newRow("empty") << QString();
}

void TestFetchScript::literalsCarryAnyText()
{
    QFETCH(QString, text);
    // The literal must have no raw line separators, angle brackets, newline or carriage return, so
    // it cannot end a line or close a script element around it.
    const QString literal = jsLiteral(text);
    for (const QChar c : {QChar(0x2028), QChar(0x2029), QChar(u'<'), QChar(u'>'), QChar(u'\n'), QChar(u'\r')})
        QVERIFY2(!literal.contains(c), qPrintable(literal));
    // fromJson needs an array or object at the top, so the literal is wrapped as the only element;
    // it must therefore also be valid JSON, a stricter rule than JavaScript's, and must read back
    // as the same text.
    const QJsonDocument back = QJsonDocument::fromJson((u'[' + literal + u']').toUtf8());
    QCOMPARE(back.array().at(0).toString(), text);
}

// Each row is a request whose method, path and body must reach fetch exactly as given.
void TestFetchScript::hostileValuesReachFetchUnchanged_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QString>("body");

    QTest::newRow("GET without body") << "GET"
                                      << "/api/items?page=2&q=a%20b" << false << QString();
    QTest::newRow("POST with JSON body") << "POST"
                                         << "/api/items" << true << R"({"name":"x","n":[1,2]})";
    // An empty body is still a body: hasBody true with empty text differs from no body at all.
    QTest::newRow("PUT with empty body") << "PUT"
                                         << "/api/items/1" << true << QString();
    QTest::newRow("DELETE") << "DELETE"
                            << "/api/items/1" << false << QString();
    QTest::newRow("hostile body") << "POST"
                                  << "/api/x" << true << kHostile;
    QTest::newRow("hostile path") << "GET"
                                  << "/api/" + kHostile << false << QString();
    QTest::newRow("hostile method") << kHostile << "/api/x" << false << QString();
    // A path beginning "/./" followed by a double slash must still be fetched on the page's own
    // host.
    QTest::newRow("path the route makes from a double slash") << "GET"
                                                              << "/.//evil.example/x" << false << QString();
}

void TestFetchScript::hostileValuesReachFetchUnchanged()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(bool, hasBody);
    QFETCH(QString, body);

    PageCase page;
    page.path = path;
    // std::nullopt means no body at all; an engaged optional, even an empty one, makes fetch
    // receive a body.
    page.script =
        buildFetchScript(kId, path, method, hasBody ? std::optional(body.toUtf8()) : std::nullopt, kAppliance);
    const QJsonObject out = runCase(page);
    QVERIFY2(!out.isEmpty(), "the harness did not run");
    // A null syntaxError means the built script parsed.
    QCOMPARE(out.value("syntaxError"), QJsonValue(QJsonValue::Null));
    QVERIFY(!out.contains("thrown"));
    // No name the script set may show up among the window's own names.
    QCOMPARE(out.value("leaked").toArray(), QJsonArray());

    const QJsonArray calls = out.value("calls").toArray();
    // Exactly one fetch call per script.
    QCOMPARE(calls.size(), 1);
    const QJsonObject call = calls.at(0).toObject();
    // The path is resolved against the page's own address: the host of the app's URL plays no part.
    QCOMPARE(call.value("url").toString(), out.value("expectedHref").toString());
    QVERIFY(call.value("url").toString().startsWith("http://edge.lan:1337/"));
    QCOMPARE(call.value("method").toString(), method);
    // Cookies go with the request: fetch is called with credentials "include".
    QCOMPARE(call.value("credentials").toString(), "include");
    QCOMPARE(call.value("hasBody").toBool(), hasBody);
    if (hasBody) {
        QCOMPARE(call.value("body").toString(), body);
        // The JSON content type is sent only with a body, and then even when the body is empty.
        QCOMPARE(call.value("headers").toObject(), (QJsonObject{{"Content-Type", "application/json"}}));
    } else {
        QCOMPARE(call.value("headers").toObject(), QJsonObject());
    }
    // The default fetch answers 200 with a short body, which comes back inline in one message.
    QCOMPARE(onlyPosted(out), fetchAnswer(200, "b2s="));
}

// Rows where the document's origin or the request path decides whether fetch is called at all.
void TestFetchScript::documentElsewhereGetsNoRequest_data()
{
    QTest::addColumn<QString>("appliance");
    QTest::addColumn<QString>("origin"); // location.origin when the script runs
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fetched");

    const QString edge = QStringLiteral("http://edge.lan:1337");
    QTest::newRow("on the appliance") << edge << edge << "/api/x" << true;
    QTest::newRow("another site") << edge << "http://evil.example"
                                  << "/api/x" << false;
    QTest::newRow("lookalike port") << edge << "http://edge.lan:13370"
                                    << "/api/x" << false;
    QTest::newRow("lookalike host") << edge << "http://edge.lan.evil:1337"
                                    << "/api/x" << false;
    QTest::newRow("https beside the http appliance") << edge << "https://edge.lan:1337"
                                                     << "/api/x" << false;
    QTest::newRow("opaque origin") << edge << "null"
                                   << "/api/x" << false;
    // Default ports: an appliance address written with :80 or :443 matches a page origin that
    // leaves the port out.
    QTest::newRow("appliance on port 80") << "http://edge.lan:80"
                                          << "http://edge.lan"
                                          << "/api/x" << true;
    QTest::newRow("appliance on https 443") << "https://edge.lan:443"
                                            << "https://edge.lan"
                                            << "/api/x" << true;
    QTest::newRow("appliance on ipv6") << "http://[::1]:1337"
                                       << "http://[::1]:1337"
                                       << "/api/x" << true;
    // An ftp URL has no tuple origin, so even a page showing the same text gets no request.
    QTest::newRow("appliance with no origin") << "ftp://edge.lan"
                                              << "ftp://edge.lan"
                                              << "/api/x" << false;
    // Paths that a browser reads as another host: never fetched, whoever built them.
    QTest::newRow("scheme-relative path") << edge << edge << "//evil.example/x" << false;
    QTest::newRow("backslash path") << edge << edge << "/\\evil.example/x" << false;
    QTest::newRow("tab inside the slashes") << edge << edge << "/\t/evil.example/x" << false;
    QTest::newRow("absolute URL") << edge << edge << "https://evil.example/x" << false;
    QTest::newRow("javascript URL") << edge << edge << "javascript:alert(1)" << false;
    // The appliance's own address, asked for by a page elsewhere: the document is checked, not only the URL.
    QTest::newRow("appliance URL from another site") << edge << "http://evil.example" << edge + "/api/x" << false;
}

void TestFetchScript::documentElsewhereGetsNoRequest()
{
    QFETCH(QString, appliance);
    QFETCH(QString, origin);
    QFETCH(QString, path);
    QFETCH(bool, fetched);

    PageCase page;
    page.origin = origin;
    page.path = path;
    page.script = buildFetchScript(kId, path, QStringLiteral("GET"), std::nullopt, QUrl(appliance));
    const QJsonObject out = runCase(page);
    QVERIFY2(!out.isEmpty(), "the harness did not run");
    // Either exactly one call or none.
    QCOMPARE(out.value("calls").toArray().size(), fetched ? 1 : 0);
    // Refused at once with status 0, which the client turns into 599.
    QCOMPARE(onlyPosted(out), fetched ? fetchAnswer(200, "b2s=") : fetchAnswer(0, ""));
}

// Limits of 6 inline and 12 total bytes let short bodies cross each threshold.
void TestFetchScript::answers_data()
{
    QTest::addColumn<QJsonObject>("fetch");
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QJsonObject>("held"); // what the page keeps for the client; empty for nothing
    QTest::addColumn<int>("maxRead"); // most bytes of the body the page may read; -1 for any

    // Builds a fetch behaviour: status, base64 body, and the chunk size the harness delivers the
    // body in.
    const auto answer = [](int status, const QByteArray &body, int chunkBytes = 0) {
        return QJsonObject{
            {"mode", "answer"}, {"status", status}, {"bodyBase64", base64(body)}, {"chunkBytes", chunkBytes}};
    };
    // The answer form for a body left in the page: a size field takes the place of data.
    const auto keptAnswer = [](int status, qint64 size) {
        return QJsonObject{{"ch", "OVFetch"}, {"id", kId}, {"status", status}, {"size", size}};
    };
    // Here the page inlines up to 6 bytes and reads up to 12.
    QTest::newRow("ok") << answer(200, "hello") << fetchAnswer(200, "aGVsbG8=") << QJsonObject() << -1;
    QTest::newRow("404 keeps its body") << answer(404, "gone") << fetchAnswer(404, "Z29uZQ==") << QJsonObject() << -1;
    QTest::newRow("empty body") << answer(204, "") << fetchAnswer(204, "") << QJsonObject() << -1;
    QTest::newRow("no body at all") << QJsonObject{{"mode", "noBody"}, {"status", 204}} << fetchAnswer(204, "")
                                    << QJsonObject() << -1;
    QTest::newRow("binary body") << answer(200, QByteArray("\x00\xff\x10", 3)) << fetchAnswer(200, "AP8Q")
                                 << QJsonObject() << -1;
    // Six bytes equals fetchInlineBytes, so the body still goes inline; seven bytes, in the next
    // rows, is kept under "42".
    QTest::newRow("body at the inline limit")
        << answer(200, "123456") << fetchAnswer(200, "MTIzNDU2") << QJsonObject() << -1;
    QTest::newRow("body in chunks, inline")
        << answer(200, "123456", 2) << fetchAnswer(200, "MTIzNDU2") << QJsonObject() << -1;
    // A larger body stays in the page under the request's id; the message only says how large it is.
    QTest::newRow("body over the inline limit is kept")
        << answer(200, "1234567") << keptAnswer(200, 7) << QJsonObject{{"42", base64("1234567")}} << -1;
    QTest::newRow("kept body in chunks, put together")
        << answer(201, "123456789012", 5) << keptAnswer(201, 12) << QJsonObject{{"42", base64("123456789012")}} << -1;
    QTest::newRow("kept binary body") << answer(200, QByteArray("\x00\xff\x10\x00\xff\x10\x00", 7))
                                      << keptAnswer(200, 7) << QJsonObject{{"42", "AP8QAP8QAA=="}} << -1;
    // Over the route's limit: the page stops reading, keeps nothing and says how far it read.
    QTest::newRow("body over the limit") << answer(200, QByteArray(40, 'x'), 4) << keptAnswer(200, 16) << QJsonObject()
                                         << 16;
    // A rejected fetch, a throwing fetch and an unreadable body all post status 0 with no data.
    QTest::newRow("network error") << QJsonObject{{"mode", "reject"}} << fetchAnswer(0, "") << QJsonObject() << -1;
    QTest::newRow("fetch throws") << QJsonObject{{"mode", "throw"}} << fetchAnswer(0, "") << QJsonObject() << -1;
    QTest::newRow("body cannot be read") << QJsonObject{{"mode", "bodyFails"}, {"status", 200}} << fetchAnswer(0, "")
                                         << QJsonObject() << -1;
}

void TestFetchScript::answers()
{
    QFETCH(QJsonObject, fetch);
    QFETCH(QJsonObject, message);
    QFETCH(QJsonObject, held);
    QFETCH(int, maxRead);

    // The same small limits as the data rows assume.
    Limits limits;
    limits.fetchInlineBytes = 6;
    limits.fetchBodyBytes = 12;
    PageCase page;
    page.fetch = fetch;
    page.script = buildFetchScript(kId, page.path, QStringLiteral("GET"), std::nullopt, kAppliance, limits);
    const QJsonObject out = runCase(page);
    QVERIFY2(!out.isEmpty(), "the harness did not run");
    QVERIFY(!out.contains("thrown"));
    QCOMPARE(onlyPosted(out), message);
    // What the page kept for the client, keyed by id; an empty object when nothing was kept.
    QCOMPARE(out.value("held").toObject(), held);
    // maxRead -1 skips the check on how much of the body was read.
    if (maxRead >= 0)
        QVERIFY2(out.value("readBytes").toInt() <= maxRead,
                 qPrintable(QString::number(out.value("readBytes").toInt())));
}

// Rows for taking slices of a kept body: "hello world" is 11 bytes, so 6 to 11 gives "world", and
// 6 to 12 runs past the end, giving null and leaving the copy in place.
void TestFetchScript::takeScript_data()
{
    QTest::addColumn<QString>("origin"); // location.origin when the script runs
    QTest::addColumn<QJsonObject>("holder"); // id -> base64 of the bytes the page keeps, or another value
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("last");
    QTest::addColumn<QJsonValue>("value"); // base64 of the slice, or null
    QTest::addColumn<QJsonObject>("heldAfter");

    const QString edge = QStringLiteral("http://edge.lan:1337");
    const QJsonObject hello{{"42", base64("hello world")}};
    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("a slice") << edge << hello << 0 << 5 << false << QJsonValue(base64("hello")) << hello;
    QTest::newRow("the last slice removes the copy")
        << edge << hello << 6 << 11 << true << QJsonValue(base64("world")) << QJsonObject();
    QTest::newRow("an empty last slice only removes")
        << edge << hello << 0 << 0 << true << QJsonValue("") << QJsonObject();
    QTest::newRow("past the end of the copy") << edge << hello << 6 << 12 << false << null << hello;
    QTest::newRow("another document") << "http://evil.example" << hello << 0 << 5 << true << null << hello;
    QTest::newRow("no copy under that id") << edge << QJsonObject{{"43", base64("other")}} << 0 << 5 << true << null
                                           << QJsonObject{{"43", base64("other")}};
    // A number stored under the id is not bytes: the take gives null, and heldAfter records the
    // value as "number".
    QTest::newRow("no bytes under that id")
        << edge << QJsonObject{{"42", 5}} << 0 << 1 << false << null << QJsonObject{{"42", "number"}};
    QTest::newRow("no holder at all") << edge << QJsonObject() << 0 << 5 << true << null << QJsonObject();
}

void TestFetchScript::takeScript()
{
    QFETCH(QString, origin);
    QFETCH(QJsonObject, holder);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, last);
    QFETCH(QJsonValue, value);
    QFETCH(QJsonObject, heldAfter);

    PageCase page;
    page.origin = origin;
    page.holder = holder;
    // A take script reads the holder only; it is given no path and no request.
    page.script = buildTakeScript(kId, from, to, last, kAppliance);
    const QJsonObject out = runCase(page);
    QVERIFY2(!out.isEmpty(), "the harness did not run");
    QCOMPARE(out.value("syntaxError"), QJsonValue(QJsonValue::Null));
    QVERIFY(!out.contains("thrown"));
    QCOMPARE(out.value("value"), value);
    QCOMPARE(out.value("held").toObject(), heldAfter);
    // Taking never calls fetch and never posts; its result is the script's own value.
    QCOMPARE(out.value("calls").toArray(), QJsonArray());
    QCOMPARE(out.value("posted").toArray(), QJsonArray());
}

// The route installed once in the document, called with the same small limits as answers().
void TestFetchScript::documentRoute_data()
{
    QTest::addColumn<bool>("installed"); // the document holds the route
    QTest::addColumn<QString>("origin"); // location.origin when the call runs
    QTest::addColumn<QJsonObject>("fetch");
    QTest::addColumn<QStringList>("after"); // scripts run once the page has done all it could
    QTest::addColumn<QJsonValue>("value"); // the call's value
    QTest::addColumn<QJsonArray>("posted"); // the messages, as the client reads them
    QTest::addColumn<QJsonArray>("afterValues");
    QTest::addColumn<int>("maxRead"); // most bytes of the body the page may read; -1 for any

    const QString edge = QStringLiteral("http://edge.lan:1337");
    const auto answer = [](const QByteArray &body, int chunkBytes, int failAfterChunks = -1) {
        QJsonObject fetch{
            {"mode", "answer"}, {"status", 200}, {"bodyBase64", base64(body)}, {"chunkBytes", chunkBytes}};
        if (failAfterChunks >= 0)
            fetch.insert("failAfterChunks", failAfterChunks);
        return fetch;
    };
    // The single message that announces a streamed body: stream true, and no data or size.
    const QJsonObject streams{{"ch", "OVFetch"}, {"id", kId}, {"status", 200}, {"stream", true}};
    // Text of a script the harness runs afterwards, asking the route for up to maxBytes of request
    // 42.
    const auto take = [](int maxBytes) { return QStringLiteral("window.__ovRoute.take(42,%1)").arg(maxBytes); };
    // A take result: state, base64 of the bytes, and how many bytes are left. In "a larger body
    // streams" the 12 bytes pass the 6-byte inline limit; take(5) gives state 0 with "12345" and 7
    // left, take(100) gives state 1 with the other 7 and 0 left, and a further take gives state 2
    // with no bytes.
    const auto taken = [](int state, const QByteArray &bytes, int left) {
        return QJsonArray{state, base64(bytes), left};
    };
    const QJsonValue yes(true);
    // Here the page inlines up to 6 bytes and reads up to 12.
    QTest::newRow("a small body: inline, in one message")
        << true << edge << answer("hello", 2) << QStringList() << yes << QJsonArray{fetchAnswer(200, "aGVsbG8=")}
        << QJsonArray() << -1;
    // Past the inline limit the page says so once and hands over what it read, slice by slice.
    QTest::newRow("a larger body streams")
        << true << edge << answer("123456789012", 4) << QStringList{take(5), take(100), take(5)} << yes
        << QJsonArray{streams}
        << QJsonArray{taken(0, "12345", 7), taken(1, "6789012", 0), QJsonArray{2, QJsonValue(), 0}} << -1;
    // In the rows, state 3 with 16 marks reading stopped at 16 bytes, past the 12-byte limit; the
    // next take then finds state 2.
    QTest::newRow("past the limit while streaming: reading stops")
        << true << edge << answer(QByteArray(40, 'x'), 4) << QStringList{take(100), take(100)} << yes
        << QJsonArray{streams} << QJsonArray{QJsonArray{3, QJsonValue(), 16}, QJsonArray{2, QJsonValue(), 0}} << 16;
    // failAfterChunks 2 cuts the body after 8 bytes, already past the inline limit, so the stream
    // is announced and the take finds state 2 with nothing.
    QTest::newRow("cut while streaming: what was read goes, the request fails")
        << true << edge << answer("123456789012", 4, 2) << QStringList{take(100)} << yes << QJsonArray{streams}
        << QJsonArray{QJsonArray{2, QJsonValue(), 0}} << -1;
    // failAfterChunks 1 cuts after 4 bytes, before the inline limit, so no stream is announced and
    // the one message is the status-0 answer.
    QTest::newRow("cut before the inline limit: no answer")
        << true << edge << answer("123456789012", 4, 1) << QStringList() << yes << QJsonArray{fetchAnswer(0, "")}
        << QJsonArray() << -1;
    // drop returns true, and a later take finds nothing for the id.
    QTest::newRow("dropped by the client: forgotten")
        << true << edge << answer("123456789012", 4)
        << QStringList{QStringLiteral("window.__ovRoute.drop(42)"), take(100)} << yes << QJsonArray{streams}
        << QJsonArray{true, QJsonArray{2, QJsonValue(), 0}} << -1;
    // Assigning to and deleting window.__ovRoute leaves the route in place: take still has type
    // function.
    QTest::newRow("the page cannot replace the route")
        << true << edge << answer("hello", 2)
        << QStringList{QStringLiteral(
               "window.__ovRoute=1;try{delete window.__ovRoute;}catch(e){}typeof window.__ovRoute.take")}
        << yes << QJsonArray{fetchAnswer(200, "aGVsbG8=")} << QJsonArray{"function"} << -1;
    // The call still returns true, but posts the refusal and reads no body.
    QTest::newRow("another document: no request")
        << true << QStringLiteral("http://evil.example") << answer("hello", 2) << QStringList() << yes
        << QJsonArray{fetchAnswer(0, "")} << QJsonArray() << 0;
    // Without the route the call returns false and posts nothing, leaving the client to send the
    // whole script.
    QTest::newRow("a document without the route: the client sends the whole script")
        << false << edge << answer("hello", 2) << QStringList() << QJsonValue(false) << QJsonArray() << QJsonArray()
        << 0;
}

// The route a document holds: the answers of the fetch script, a larger body streamed as it is read.
void TestFetchScript::documentRoute()
{
    QFETCH(bool, installed);
    QFETCH(QString, origin);
    QFETCH(QJsonObject, fetch);
    QFETCH(QStringList, after);
    QFETCH(QJsonValue, value);
    QFETCH(QJsonArray, posted);
    QFETCH(QJsonArray, afterValues);
    QFETCH(int, maxRead);

    Limits limits;
    limits.fetchInlineBytes = 6;
    limits.fetchBodyBytes = 12;
    const QString call =
        buildRouteCall(kId, QStringLiteral("/api/x"), QStringLiteral("GET"), std::nullopt, kAppliance, limits);
    // The route script is followed by "\n;" so the call runs as its own statement after it;
    // without the route the call runs alone.
    QJsonObject scenario{{"script", (installed ? routeScript() + QStringLiteral("\n;") : QString()) + call},
                         {"origin", origin},
                         {"href", origin + QStringLiteral("/app/chat?x=1#y")},
                         {"path", "/api/x"},
                         {"fetch", fetch},
                         {"after", QJsonArray::fromStringList(after)}};
    const QJsonObject out = runInPage(scenario).toObject();
    QVERIFY2(!out.isEmpty(), "the harness did not run");
    QCOMPARE(out.value("syntaxError"), QJsonValue(QJsonValue::Null));
    QVERIFY2(!out.contains("thrown"), qPrintable(out.value("thrown").toString()));
    QCOMPARE(out.value("value"), value);
    QJsonArray messages;
    // Each posted string is parsed, so messages compare as JSON objects, not as text.
    for (const QJsonValue &text : out.value("posted").toArray())
        messages.append(QJsonDocument::fromJson(text.toString().toUtf8()).object());
    QCOMPARE(messages, posted);
    QCOMPARE(out.value("afterValues").toArray(), afterValues);
    // The route is no name the page's own code meets when it lists the window's.
    QCOMPARE(out.value("leaked").toArray(), QJsonArray());
    if (maxRead >= 0)
        QVERIFY2(out.value("readBytes").toInt() <= maxRead,
                 qPrintable(QString::number(out.value("readBytes").toInt())));
}

// The harness's originOf gives, for each URL, the origin its own URL handling computes; originText
// must give the same text for default and non-default ports, mixed-case hosts, IPv6, short IPv4
// forms, a trailing dot, a port with a leading zero, and punycode and non-ASCII hosts.
void TestFetchScript::originTextMatchesTheBrowsers()
{
    const QStringList urls{
        "http://edge.lan:1337/app",
        "http://edge.lan:80/",
        "https://edge.lan:443/x",
        "https://edge.lan:80",
        "http://EDGE.Lan:8080",
        "http://[::1]:1337/",
        "http://127.0.0.1:1337",
        "http://127.1:1337",
        "http://192.168.1.50:1337",
        "http://xn--exmple-cua.lan/",
        "http://edge.lan.:1337",
        "http://edge.lan:080",
        QString::fromUtf8("http://ex\xC3\xA4mple.lan:1337/"),
    };
    // A failed run gives an empty array, which the size check then fails.
    const QJsonArray browser = runInPage({{"originOf", QJsonArray::fromStringList(urls)}}).toArray();
    QCOMPARE(browser.size(), urls.size());
    for (qsizetype i = 0; i < urls.size(); ++i)
        QCOMPARE(originText(QUrl(urls.at(i))), browser.at(i).toString());
}

QTEST_GUILESS_MAIN(TestFetchScript)
#include "test_fetch_script.moc"

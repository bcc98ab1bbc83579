#include "services/web/bridge/PendingFetches.h"

#include <QCoroTask>
#include <QTest>

using namespace bridge;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {
// A caller of the route: waits for its answer and keeps it.
QCoro::Task<> waitFor(FetchCompletion completion, std::optional<RouteResponse> *answer)
{
    *answer = co_await completion;
}

OVFetch answer(qint64 id, int status, const QString &data = {}, bool oversize = false)
{
    return OVFetch{id, status, data, std::nullopt, oversize};
}

// The page streams the answer's body: it says so, and again whenever more of it waits.
OVFetch streamed(qint64 id, int status)
{
    OVFetch fetch{id, status, {}, std::nullopt, false};
    fetch.stream = true;
    return fetch;
}

// An answer whose body the page kept: only its size comes in the message.
OVFetch kept(qint64 id, int status, qint64 size)
{
    return OVFetch{id, status, {}, size, false};
}
} // namespace

class TestPendingFetches : public QObject {
    Q_OBJECT
private slots:
    void idsStartAtOneAndOnlyGrow();
    void answers_data();
    void answers();
    void unknownAndRepeatedIdsChangeNothing();
    void keptBodies_data();
    void keptBodies();
    void keptBodyIsAnsweredOnce();
    void streamedBodies_data();
    void streamedBodies();
    void streamedBodyIsAnsweredOnce();
    void newDocumentWhileBytesAreTaken();
    void callersResumeAfterTheAnswerIsHandled();
    void aCompletedRequestIsReadyAtOnce();
    void failingAllReachesEveryWaitingCaller();
    void failingOneRequest();
    void tearDownFailsWhatStillWaits();
    void requestPath_data();
    void requestPath();
};

void TestPendingFetches::idsStartAtOneAndOnlyGrow()
{
    PendingFetches fetches;
    QCOMPARE(fetches.lastId(), 0);
    QCOMPARE(fetches.open(QUrl("http://edge.lan:1337/a")).id, 1);
    QCOMPARE(fetches.open(QUrl("http://edge.lan:1337/b")).id, 2);
    QCOMPARE(fetches.open(QUrl("http://edge.lan:1337/c")).id, 3);
    QCOMPARE(fetches.pendingCount(), 3);

    // Ids of finished requests are not given out again.
    fetches.complete(answer(3, 200));
    fetches.fail(2);
    fetches.failAll();
    QCOMPARE(fetches.pendingCount(), 0);
    QCOMPARE(fetches.open(QUrl("http://edge.lan:1337/d")).id, 4);
    QCOMPARE(fetches.lastId(), 4);
}

void TestPendingFetches::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("oversize");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedBody");

    QTest::newRow("ok with body") << 200 << "aGk=" << false << 200 << QByteArray("hi");
    QTest::newRow("error status keeps the page's body")
        << 404 << "bm90IGZvdW5k" << false << 404 << QByteArray("not found");
    QTest::newRow("binary body") << 200 << "AP8A/w==" << false << 200 << QByteArray("\x00\xff\x00\xff", 4);
    QTest::newRow("empty body") << 204 << "" << false << 204 << QByteArray();
    QTest::newRow("no answer in the page: 0 becomes 599") << 0 << "" << false << 599 << QByteArray();
    QTest::newRow("0 with data is still 599") << 0 << "aGk=" << false << 599 << QByteArray("hi");
    QTest::newRow("not base64") << 200 << "h*i!" << false << 200 << QByteArray();
    QTest::newRow("base64url alphabet is not base64") << 200 << "-_-_" << false << 200 << QByteArray();
    QTest::newRow("base64 with blanks") << 200 << "aG k=" << false << 200 << QByteArray();
    QTest::newRow("latin-1 letter") << 200 << QString::fromUtf8("aGk\xC3\xA9") << false << 200 << QByteArray();
    QTest::newRow("beyond latin-1") << 200 << QString::fromUtf8("aGk\xE2\x80\xA8") << false << 200 << QByteArray();
    QTest::newRow("data URL left whole") << 200 << "data:text/plain;base64,aGk=" << false << 200 << QByteArray();
    QTest::newRow("oversize result") << 200 << "" << true << 599 << QByteArray();
    QTest::newRow("data over the limit") << 200 << QString(68, u'A') << false << 599 << QByteArray();
}

void TestPendingFetches::answers()
{
    QFETCH(int, status);
    QFETCH(QString, data);
    QFETCH(bool, oversize);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, expectedBody);

    Limits limits;
    limits.fetchDataChars = 64;
    PendingFetches fetches(limits);
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/api/x"));
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);

    fetches.complete(answer(request.id, status, data, oversize));
    QVERIFY(!fetches.isPending(request.id));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->status, expectedStatus);
    QCOMPARE(got->body, expectedBody);
    QCOMPARE(got->overLimitBytes, 0); // a message too large is not a body the page stopped reading
}

void TestPendingFetches::unknownAndRepeatedIdsChangeNothing()
{
    PendingFetches fetches;
    const PendingFetches::Request first = fetches.open(QUrl("http://edge.lan:1337/a"));
    const PendingFetches::Request second = fetches.open(QUrl("http://edge.lan:1337/b"));

    fetches.complete(answer(99, 200, "aGk="));
    QCOMPARE(fetches.pendingCount(), 2);
    QVERIFY(!first.completion.isDone());
    QVERIFY(!second.completion.isDone());

    // Answers may come in any order; the second answer for an id is dropped.
    fetches.complete(answer(second.id, 201, "Mg=="));
    fetches.complete(answer(second.id, 500, "bGF0ZQ=="));
    fetches.complete(answer(first.id, 200, "MQ=="));
    QCOMPARE(fetches.pendingCount(), 0);
    QCOMPARE(second.completion.response()->status, 201);
    QCOMPARE(second.completion.response()->body, QByteArray("2"));
    QCOMPARE(first.completion.response()->body, QByteArray("1"));

    // An answer for a request that already failed is dropped too.
    const PendingFetches::Request third = fetches.open(QUrl("http://edge.lan:1337/c"));
    fetches.fail(third.id);
    fetches.complete(answer(third.id, 200, "aGk="));
    QCOMPARE(third.completion.response()->status, 599);
    QCOMPARE(third.completion.response()->body, QByteArray());
}

void TestPendingFetches::keptBodies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("take"); // the bytes are to be taken; otherwise the request ends at once
    QTest::addColumn<std::optional<QByteArray>>("taken");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<qint64>("expectedOverLimit");
    QTest::addColumn<qint64>("requestLimit"); // what the caller takes; the route's own limit is 64

    const std::optional<QByteArray> none;
    const qint64 kAny = std::numeric_limits<qint64>::max();
    QTest::newRow("taken whole") << 200 << qint64(5) << true << std::optional(QByteArray("hello")) << 200
                                 << QByteArray("hello") << qint64(0) << kAny;
    QTest::newRow("error status keeps its body") << 404 << qint64(4) << true << std::optional(QByteArray("gone")) << 404
                                                 << QByteArray("gone") << qint64(0) << kAny;
    QTest::newRow("at the limit") << 200 << qint64(64) << true << std::optional(QByteArray(64, 'x')) << 200
                                  << QByteArray(64, 'x') << qint64(0) << kAny;
    QTest::newRow("over the limit: never taken")
        << 200 << qint64(65) << false << none << 599 << QByteArray() << qint64(64) << kAny;
    QTest::newRow("zero bytes: nothing to take")
        << 200 << qint64(0) << false << none << 200 << QByteArray() << qint64(0) << kAny;
    QTest::newRow("status 0 with a kept body")
        << 0 << qint64(5) << false << none << 599 << QByteArray() << qint64(0) << kAny;
    QTest::newRow("status 0 over the limit: no answer")
        << 0 << qint64(65) << false << none << 599 << QByteArray() << qint64(0) << kAny;
    QTest::newRow("fewer bytes than announced")
        << 200 << qint64(5) << true << std::optional(QByteArray("hell")) << 599 << QByteArray() << qint64(0) << kAny;
    QTest::newRow("more bytes than announced")
        << 200 << qint64(5) << true << std::optional(QByteArray("hello!")) << 599 << QByteArray() << qint64(0) << kAny;
    QTest::newRow("the page's copy was gone")
        << 200 << qint64(5) << true << none << 599 << QByteArray() << qint64(0) << kAny;
    // The caller's own limit, below the route's.
    QTest::newRow("at the caller's limit") << 200 << qint64(5) << true << std::optional(QByteArray("hello")) << 200
                                           << QByteArray("hello") << qint64(0) << qint64(5);
    QTest::newRow("over the caller's limit: never taken")
        << 200 << qint64(6) << false << none << 599 << QByteArray() << qint64(5) << qint64(5);
    QTest::newRow("a caller's limit over the route's: the route's holds")
        << 200 << qint64(65) << false << none << 599 << QByteArray() << qint64(64) << qint64(1000);
}

void TestPendingFetches::keptBodies()
{
    QFETCH(int, status);
    QFETCH(qint64, size);
    QFETCH(bool, take);
    QFETCH(std::optional<QByteArray>, taken);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, expectedBody);
    QFETCH(qint64, expectedOverLimit);
    QFETCH(qint64, requestLimit);

    Limits limits;
    limits.fetchBodyBytes = 64;
    PendingFetches fetches(limits);
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/api/x"), requestLimit);
    QCOMPARE(request.bodyLimit, std::min(requestLimit, qint64(64)));
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);

    const std::optional<PendingFetches::PageBody> body = fetches.complete(kept(request.id, status, size));
    // Whatever happens, the page's copy is dealt with: taken, or removed.
    QVERIFY(body.has_value());
    QCOMPARE(body->id, request.id);
    QCOMPARE(body->take, take);
    if (take) {
        QCOMPARE(body->size, size);
        QVERIFY(fetches.isTaking(request.id));
        QVERIFY(!request.completion.isDone());
        fetches.completeTaken(request.id, taken);
    }
    QVERIFY(!fetches.isPending(request.id));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->status, expectedStatus);
    QCOMPARE(got->body, expectedBody);
    QCOMPARE(got->overLimitBytes, expectedOverLimit);
}

void TestPendingFetches::keptBodyIsAnsweredOnce()
{
    PendingFetches fetches;
    const PendingFetches::Request first = fetches.open(QUrl("http://edge.lan:1337/a"));
    const PendingFetches::Request second = fetches.open(QUrl("http://edge.lan:1337/b"));

    // Bytes for a request that was never told to expect them, or for an id never issued, change nothing.
    fetches.completeTaken(first.id, QByteArray("hi"));
    fetches.completeTaken(99, QByteArray("hi"));
    QVERIFY(fetches.complete(kept(99, 200, 2)) == std::nullopt);
    QCOMPARE(fetches.pendingCount(), 2);
    QVERIFY(!first.completion.isDone());

    // While its bytes are on their way, a second answer (kept or inline) is dropped.
    QVERIFY(fetches.complete(kept(first.id, 200, 2)).has_value());
    QVERIFY(fetches.complete(kept(first.id, 500, 3)) == std::nullopt);
    QVERIFY(fetches.complete(answer(first.id, 500, "bGF0ZQ==")) == std::nullopt);
    QVERIFY(fetches.isTaking(first.id));
    // Bytes handed in for the other request do not end it: it never said it kept a body.
    fetches.completeTaken(second.id, QByteArray("hi"));
    QVERIFY(fetches.isPending(second.id) && !second.completion.isDone());

    fetches.completeTaken(first.id, QByteArray("hi"));
    QCOMPARE(first.completion.response()->status, 200);
    QCOMPARE(first.completion.response()->body, QByteArray("hi"));
    // Once done, neither more bytes nor another answer change it.
    fetches.completeTaken(first.id, QByteArray("xx"));
    fetches.complete(answer(first.id, 500));
    QCOMPARE(first.completion.response()->body, QByteArray("hi"));
    QCOMPARE(fetches.pendingCount(), 1);
}

void TestPendingFetches::streamedBodies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("streams"); // the screen is told to take the body
    QTest::addColumn<std::optional<QByteArray>>("body"); // how the stream ended
    QTest::addColumn<bool>("overLimit");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<qint64>("expectedOverLimit");

    const std::optional<QByteArray> none;
    QTest::newRow("taken whole") << 200 << true << std::optional(QByteArray("hello")) << false << 200
                                 << QByteArray("hello") << qint64(0);
    QTest::newRow("error status keeps its body")
        << 404 << true << std::optional(QByteArray("gone")) << false << 404 << QByteArray("gone") << qint64(0);
    QTest::newRow("at the limit") << 200 << true << std::optional(QByteArray(64, 'x')) << false << 200
                                  << QByteArray(64, 'x') << qint64(0);
    // The client does not take the page's word for the size: a body past the limit fails.
    QTest::newRow("more than the limit handed in")
        << 200 << true << std::optional(QByteArray(65, 'x')) << false << 599 << QByteArray() << qint64(64);
    QTest::newRow("the page went past the limit") << 200 << true << none << true << 599 << QByteArray() << qint64(64);
    QTest::newRow("cut in the middle") << 200 << true << none << false << 599 << QByteArray() << qint64(0);
    QTest::newRow("status 0: no answer, nothing to take")
        << 0 << false << none << false << 599 << QByteArray() << qint64(0);
}

void TestPendingFetches::streamedBodies()
{
    QFETCH(int, status);
    QFETCH(bool, streams);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(bool, overLimit);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, expectedBody);
    QFETCH(qint64, expectedOverLimit);

    Limits limits;
    limits.fetchBodyBytes = 64;
    PendingFetches fetches(limits);
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/api/x"));
    QCOMPARE(fetches.bodyLimit(request.id), 64);
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);

    const std::optional<PendingFetches::PageBody> next = fetches.complete(streamed(request.id, status));
    QCOMPARE(next.has_value(), streams);
    if (streams) {
        QVERIFY(next->stream && next->take);
        QCOMPARE(next->id, request.id);
        QVERIFY(fetches.isStreaming(request.id));
        QVERIFY(!request.completion.isDone());
        fetches.completeStreamed(request.id, body, overLimit);
    }
    QVERIFY(!fetches.isPending(request.id));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->status, expectedStatus);
    QCOMPARE(got->body, expectedBody);
    QCOMPARE(got->overLimitBytes, expectedOverLimit);
}

void TestPendingFetches::streamedBodyIsAnsweredOnce()
{
    PendingFetches fetches;
    const PendingFetches::Request first = fetches.open(QUrl("http://edge.lan:1337/a"));
    const PendingFetches::Request second = fetches.open(QUrl("http://edge.lan:1337/b"));

    // A stream's end for a request that never streamed, or for an id never issued, changes nothing.
    fetches.completeStreamed(first.id, QByteArray("hi"));
    fetches.completeStreamed(99, QByteArray("hi"));
    QVERIFY(fetches.complete(streamed(99, 200)) == std::nullopt);
    QCOMPARE(fetches.pendingCount(), 2);

    // Once it streams, the page's later word that more waits is passed on; any other answer is dropped.
    const std::optional<PendingFetches::PageBody> start = fetches.complete(streamed(first.id, 200));
    QVERIFY(start && start->stream);
    const std::optional<PendingFetches::PageBody> more = fetches.complete(streamed(first.id, 500));
    QVERIFY(more && more->stream && more->id == first.id);
    QVERIFY(fetches.complete(answer(first.id, 500, "bGF0ZQ==")) == std::nullopt);
    QVERIFY(fetches.complete(kept(first.id, 500, 3)) == std::nullopt);
    QVERIFY(fetches.isStreaming(first.id) && !first.completion.isDone());
    // A kept body's bytes are not a stream's end.
    fetches.completeTaken(first.id, QByteArray("xx"));
    QVERIFY(!first.completion.isDone());

    fetches.completeStreamed(first.id, QByteArray("hi"));
    QCOMPARE(first.completion.response()->status, 200);
    QCOMPARE(first.completion.response()->body, QByteArray("hi"));
    fetches.completeStreamed(first.id, QByteArray("xx"));
    QCOMPARE(first.completion.response()->body, QByteArray("hi"));

    // A new document ends a streaming request; its stream's end afterwards changes nothing.
    QVERIFY(fetches.complete(streamed(second.id, 200)).has_value());
    fetches.failAll();
    QCOMPARE(second.completion.response()->status, 599);
    fetches.completeStreamed(second.id, QByteArray("late"));
    QCOMPARE(second.completion.response()->body, QByteArray());
    QVERIFY(fetches.complete(streamed(second.id, 200)) == std::nullopt);
    QCOMPARE(fetches.bodyLimit(second.id), 0);
}

void TestPendingFetches::newDocumentWhileBytesAreTaken()
{
    PendingFetches fetches;
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/a"));
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);
    QVERIFY(fetches.complete(kept(request.id, 200, 2)).has_value());

    // The view starts loading another document between the message and the bytes.
    fetches.failAll();
    QVERIFY(!fetches.isTaking(request.id));
    fetches.completeTaken(request.id, QByteArray("hi"));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->status, 599);
    QVERIFY(got->body.isEmpty());
}

void TestPendingFetches::callersResumeAfterTheAnswerIsHandled()
{
    PendingFetches fetches;
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/a"));
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);
    QVERIFY(!got);

    fetches.complete(answer(request.id, 200, "aGk="));
    // The message handler that completed the request finishes before the caller goes on.
    QVERIFY(!got);
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->body, QByteArray("hi"));
    QVERIFY(caller.isReady());
}

void TestPendingFetches::aCompletedRequestIsReadyAtOnce()
{
    PendingFetches fetches;
    const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/a"));
    fetches.fail(request.id);
    std::optional<RouteResponse> got;
    auto caller = waitFor(request.completion, &got);
    QVERIFY(got.has_value());
    QCOMPARE(got->status, 599);
}

void TestPendingFetches::failingAllReachesEveryWaitingCaller()
{
    PendingFetches fetches;
    std::optional<RouteResponse> got[3];
    std::vector<QCoro::Task<>> callers;
    QList<qint64> ids;
    for (auto &slot : got) {
        const PendingFetches::Request request = fetches.open(QUrl("http://edge.lan:1337/slow"));
        ids << request.id;
        callers.push_back(waitFor(request.completion, &slot));
    }
    // One of them has its answer already; the others wait when the view starts loading a new document.
    fetches.complete(answer(ids[1], 200, "aGk="));
    fetches.failAll();
    QCOMPARE(fetches.pendingCount(), 0);

    QTRY_VERIFY(got[0] && got[1] && got[2]);
    QCOMPARE(got[0]->status, 599);
    QCOMPARE(got[1]->status, 200);
    QCOMPARE(got[2]->status, 599);
    QVERIFY(got[0]->body.isEmpty() && got[2]->body.isEmpty());

    // The old document's late answers change nothing.
    fetches.complete(answer(ids[0], 200, "aGk="));
    QCOMPARE(got[0]->status, 599);
}

void TestPendingFetches::failingOneRequest()
{
    PendingFetches fetches;
    const PendingFetches::Request kept = fetches.open(QUrl("http://edge.lan:1337/a"));
    const PendingFetches::Request failed = fetches.open(QUrl("http://edge.lan:1337/b"));
    fetches.fail(failed.id);
    fetches.fail(12345);
    QVERIFY(fetches.isPending(kept.id));
    QCOMPARE(fetches.pendingCount(), 1);
    QCOMPARE(failed.completion.response()->status, PendingFetches::kFailedStatus);
    QVERIFY(!kept.completion.isDone());
}

void TestPendingFetches::tearDownFailsWhatStillWaits()
{
    std::optional<RouteResponse> got;
    QCoro::Task<> caller;
    {
        PendingFetches fetches;
        caller = waitFor(fetches.open(QUrl("http://edge.lan:1337/a")).completion, &got);
    }
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->status, 599);
}

void TestPendingFetches::requestPath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");

    QTest::newRow("path and query") << "http://edge.lan:1337/api/items?page=2&q=a%20b"
                                    << "/api/items?page=2&q=a%20b";
    QTest::newRow("fragment dropped") << "http://edge.lan:1337/api/x?y=1#top"
                                      << "/api/x?y=1";
    QTest::newRow("host, port and scheme dropped") << "https://elsewhere.example:8443/api/x"
                                                   << "/api/x";
    QTest::newRow("user info dropped") << "http://user:secret@edge.lan:1337/api/x"
                                       << "/api/x";
    QTest::newRow("no path") << "http://edge.lan:1337"
                             << "/";
    QTest::newRow("empty query kept") << "http://edge.lan:1337/x?"
                                      << "/x?";
    QTest::newRow("encoded slash kept") << "http://edge.lan:1337/files/a%2Fb"
                                        << "/files/a%2Fb";
    QTest::newRow("unsafe characters encoded") << "http://edge.lan:1337/a b\"c<d>\\e"
                                               << "/a%20b%22c%3Cd%3E%5Ce";
    QTest::newRow("double slash cannot name a host") << "http://edge.lan:1337//evil.example/x"
                                                     << "/.//evil.example/x";
    QTest::newRow("international path encoded")
        << QString::fromUtf8("http://edge.lan:1337/caf\xC3\xA9") << "/caf%C3%A9";
}

void TestPendingFetches::requestPath()
{
    QFETCH(QString, url);
    QFETCH(QString, path);
    QCOMPARE(PendingFetches::requestPath(QUrl(url)), path);
}

QTEST_GUILESS_MAIN(TestPendingFetches)
#include "test_pending_fetches.moc"

/*
 * Integration tests that run EdgeVerifier::identify against a DevboxProcess appliance started with
 * different switches, then check whether the host was reachable and which model, if any, was
 * named. The table rows vary the title, heartbeat body and status, the key and the connection. A
 * ManualClock installed through appclock drives the per-request limits, so a stalled request ends
 * without real waiting. Other cases read the devbox's request log to show that an endless root is
 * abandoned rather than drained, and that the key header is left off only on port 80. extractTitle
 * and modelFromTitle are checked on raw bodies with no server.
 */
#include "DevboxProcess.h"
#include "services/EdgeVerifier.h"
#include "services/ManualClock.h"

#include <QScopeGuard>
#include <QTest>

#include <QCoroTask>

using namespace std::chrono_literals;

namespace {
// Blocks on the coroutine with QCoro::waitFor so each test gets a finished EdgeCheck; only the
// port varies, the name and loopback address are fixed.
EdgeCheck identify(int port)
{
    return QCoro::waitFor(EdgeVerifier::identify(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), port)));
}
} // namespace

class TestEdgeVerifier : public QObject {
    Q_OBJECT
private slots:
    void identifyAgainstDevbox_data();
    void identifyAgainstDevbox();
    void stalledRequestEndsAtItsLimit_data();
    void stalledRequestEndsAtItsLimit();
    void nothingListening();
    void endlessRootIsAbortedAtTheLimit();
    void keyHeaderFollowsThePortRule();
    void titleAndModelText_data();
    void titleAndModelText();
};

void TestEdgeVerifier::identifyAgainstDevbox_data()
{
    QTest::addColumn<QStringList>("devboxArgs");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("model"); // empty: not verified

    QTest::newRow("verified, plain title") << QStringList{} << true << "Orvane Edge Home";
    QTest::newRow("verified, longer title") << QStringList{"--title", "  Orvane Edge Pro X "} << true
                                            << "Orvane Edge Pro X";
    QTest::newRow("ok anywhere in the heartbeat")
        << QStringList{"--heartbeat-body", R"({"a":1,"state":["x","ok"]})"} << true << "Orvane Edge Home";
    // The unquoted ok still counts as reachable, yet no model is reported, so this row is not
    // verified.
    QTest::newRow("heartbeat ok without quotes") << QStringList{"--heartbeat-body", "{status: ok}"} << true << "";
    // The devbox answers the heartbeat with 500 and identification still succeeds, so only the
    // body is examined.
    QTest::newRow("heartbeat status is not examined")
        << QStringList{"--heartbeat-status", "500"} << true << "Orvane Edge Home";
    QTest::newRow("heartbeat 404 page") << QStringList{"--status", "/api/heartbeat=404"} << true << "";
    QTest::newRow("root 404") << QStringList{"--status", "/=404"} << true << "";
    QTest::newRow("no title") << QStringList{"--no-title"} << true << "";
    QTest::newRow("foreign title") << QStringList{"--title", "Router admin"} << true << "";
    // With a key the devbox does not accept, the page is refused: the host is reachable but not
    // verified.
    QTest::newRow("wrong key: refused page") << QStringList{"--key", "another-key-0000000"} << true << "";
    // Only the dropped connection leaves the host unreachable; every other row reaches it.
    QTest::newRow("connection dropped") << QStringList{"--drop"} << false << "";
    // Read up to the limit and decided from that: without the limit this would run into the 6 s.
    QTest::newRow("root page never ends") << QStringList{"--endless-root"} << true << "Orvane Edge Home";
    // The limit cuts the endless body and the title from the part read decides, so a foreign title
    // still fails.
    QTest::newRow("endless page of another device") << QStringList{"--endless-root", "--title", "Printer"} << true
                                                     << "";
}

void TestEdgeVerifier::identifyAgainstDevbox()
{
    QFETCH(QStringList, devboxArgs);
    QFETCH(bool, reachable);
    QFETCH(QString, model);

    DevboxProcess devbox;
    QString error;
    // With 0 as the port, the port actually used is read back through port().
    QVERIFY2(devbox.start(devboxArgs, 0, false, &error), qPrintable(error));
    const EdgeCheck check = identify(devbox.port());
    QCOMPARE(check.reachable, reachable);
    // An empty model in the table stands for none, so verified() must hold exactly when a model
    // was expected.
    QCOMPARE(check.model.value_or(QString()), model);
    QCOMPARE(check.verified(), !model.isEmpty());
}

void TestEdgeVerifier::stalledRequestEndsAtItsLimit_data()
{
    QTest::addColumn<QStringList>("devboxArgs");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("reachable");
    // The devbox holds the answer for ten minutes; only the limit can end the wait.
    QTest::newRow("root stalls: not reachable")
        << QStringList{"--delay", "/=600000"} << int(EdgeVerifier::kRootLimit.count()) << false;
    // The root answered in real time, so the deadline the clock sees is the heartbeat's own limit
    // and the host counts as reachable.
    QTest::newRow("heartbeat stalls: reachable, not verified")
        << QStringList{"--delay", "/api/heartbeat=600000"} << int(EdgeVerifier::kHeartbeatLimit.count()) << true;
}

void TestEdgeVerifier::stalledRequestEndsAtItsLimit()
{
    QFETCH(QStringList, devboxArgs);
    QFETCH(int, limitMs);
    QFETCH(bool, reachable);
    ManualClock clock;
    appclock::install(&clock);
    // The guard removes the manual clock even when a QVERIFY returns early, so later tests run on
    // the real clock.
    const auto uninstall = qScopeGuard([] { appclock::install(nullptr); });
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(devboxArgs, 0, false, &error), qPrintable(error));
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), devbox.port());

    std::optional<EdgeCheck> check;
    // Started as a Task instead of awaited, so the test can step the clock while identify is
    // suspended; check stays empty until it returns.
    auto identifying = [&]() -> QCoro::Task<> { check = co_await EdgeVerifier::identify(server); };
    QCoro::Task<> task = identifying();
    // The stalled request waits on its own limit (the root's answer, if any, came in real time).
    const std::chrono::milliseconds limit(limitMs);
    // Waits until the verifier has armed exactly this limit as the next deadline, e.g. kRootLimit
    // in the root-stall row.
    QTRY_COMPARE(clock.nextDue(), std::optional(limit));
    // One millisecond short of the limit, with pending events processed, the task must still be
    // waiting.
    clock.advance(limit - 1ms);
    QCoreApplication::processEvents();
    QVERIFY(!check);
    // The last millisecond reaches the deadline and the task completes.
    clock.advance(1ms);
    QTRY_VERIFY(check);
    QCOMPARE(check->reachable, reachable);
    QVERIFY(!check->verified());
}

void TestEdgeVerifier::nothingListening()
{
    // Nothing listens on this port, so the connection fails and the result is neither reachable
    // nor verified.
    const EdgeCheck check = identify(DevboxProcess::unusedPort());
    QVERIFY(!check.reachable);
    QVERIFY(!check.verified());
}

void TestEdgeVerifier::endlessRootIsAbortedAtTheLimit()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({QStringLiteral("--endless-root")}, 0, false, &error), qPrintable(error));
    QVERIFY(identify(devbox.port()).verified());
    // The devbox logs the root request once its stream ends, which is when the client hung up.
    QTRY_COMPARE_WITH_TIMEOUT(devbox.requestsFor(QStringLiteral("/")).size(), 1, 10000);
    // The devbox keeps running after the client leaves.
    QVERIFY(devbox.running());
}

void TestEdgeVerifier::keyHeaderFollowsThePortRule()
{
    // Any port but 80 carries the key on both requests.
    {
        DevboxProcess devbox;
        QString error;
        QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
        QVERIFY(identify(devbox.port()).verified());
        const auto root = devbox.requestsFor(QStringLiteral("/"));
        const auto beat = devbox.requestsFor(QStringLiteral("/api/heartbeat"));
        // Exactly one request to each path: a successful identify sends the root and heartbeat
        // once each.
        QCOMPARE(root.size(), 1);
        QCOMPARE(beat.size(), 1);
        QVERIFY(DevboxProcess::headerPresent(root.first(), QStringLiteral("X-OV-Zavudo-Key")));
        QVERIFY(DevboxProcess::headerPresent(beat.first(), QStringLiteral("X-OV-Zavudo-Key")));
        // The appliance's log never holds the key's value.
        QCOMPARE(root.first().value(QStringLiteral("headers")).toObject().value(QStringLiteral("X-OV-Zavudo-Key")),
                 QJsonValue(QStringLiteral("<hidden>")));
    }
    // Port 80 never sees it.
    {
        DevboxProcess devbox;
        QString error;
        // The devbox binds port 80 itself, so identify(80) reaches it.
        QVERIFY2(devbox.start({}, 80, false, &error), qPrintable(error));
        QVERIFY(identify(80).verified());
        const auto all = devbox.requests();
        // The two requests, root and heartbeat, both arrive without the header.
        QCOMPARE(all.size(), 2);
        for (const QJsonObject &request : all)
            QVERIFY(!DevboxProcess::headerPresent(request, QStringLiteral("X-OV-Zavudo-Key")));
    }
}

void TestEdgeVerifier::titleAndModelText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("model");
    // The title is trimmed but keeps its case, while model matching ignores case and tag
    // attributes.
    QTest::newRow("attributes and case") << QByteArray("<HTML><TITLE lang=en> orvane EDGE </TITLE>") << "orvane EDGE"
                                         << "Orvane Edge Home";
    QTest::newRow("first title wins") << QByteArray("<title>Orvane Edge Mini</title><title>x</title>")
                                      << "Orvane Edge Mini" << "Orvane Edge Mini";
    QTest::newRow("no title") << QByteArray("<html></html>") << "" << "";
    // Nested tags make extractTitle return an empty title.
    QTest::newRow("markup inside breaks the match") << QByteArray("<title>Orvane <b>Edge</b></title>") << "" << "";
}

void TestEdgeVerifier::titleAndModelText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(QString, model);
    QCOMPARE(EdgeVerifier::extractTitle(body), title);
    // Rows with no model test extraction alone.
    if (!model.isEmpty())
        QCOMPARE(EdgeVerifier::modelFromTitle(title), model);
}

QTEST_GUILESS_MAIN(TestEdgeVerifier)
#include "test_edge_verifier.moc"

// The connect-time probe against real sockets on loopback: a listening server, a refused port, a
// server whose queue is full (its connect never stands) and ports out of range, on a manual clock.
#include "services/ManualClock.h"
#include "services/web/LatencyProbe.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

using Outcome = std::optional<std::optional<int>>;

QCoro::Task<> measureInto(std::shared_ptr<Outcome> outcome, int port, std::chrono::milliseconds limit)
{
    *outcome = co_await latency::measureConnect(QStringLiteral("127.0.0.1"), port, limit);
}

// A port nothing listens on: taken, then let go.
int refusedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestLatencyProbe : public QObject {
    Q_OBJECT

private slots:
    void init() { appclock::install(&m_clock); }
    void cleanup() { appclock::install(nullptr); }

    // A listening server: the connect stands and its time is given; a refused port or one out of range
    // gives nothing, at once (the clock never moves, so the limit cannot be what ended it).
    void answersWithoutWaitingForTheLimit_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("stands");
        QTest::newRow("listening") << -1 << true;
        QTest::newRow("refused") << refusedPort() << false;
        QTest::newRow("port 0") << 0 << false;
        QTest::newRow("port 65536") << 65536 << false;
    }
    void answersWithoutWaitingForTheLimit()
    {
        QFETCH(int, port);
        QFETCH(bool, stands);
        QTcpServer server;
        if (port < 0) {
            QVERIFY(server.listen(QHostAddress::LocalHost));
            port = server.serverPort();
        }
        const auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> task = measureInto(outcome, port, 1h);
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(outcome->value().has_value(), stands);
        if (stands)
            QVERIFY(*outcome->value() >= 0);
    }

    // A server whose queue is full drops the connect's SYN: only the limit, on the program's clock,
    // ends the wait.
    void aConnectThatNeverStandsEndsAtTheLimit()
    {
        QTcpServer full;
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost));
        std::vector<std::unique_ptr<QTcpSocket>> queued;
        for (int i = 0; i < 4; ++i) {
            queued.push_back(std::make_unique<QTcpSocket>());
            queued.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
        }
        const auto stuck = std::make_shared<Outcome>();
        QCoro::Task<> waiting = measureInto(stuck, full.serverPort(), 2s);
        // The marker: a refused connect started after it has ended, so the stuck one's SYN has been
        // dealt with by now too.
        const auto refused = std::make_shared<Outcome>();
        QCoro::Task<> marker = measureInto(refused, refusedPort(), 2s);
        QTRY_VERIFY(refused->has_value());
        QVERIFY2(!stuck->has_value(), "the full server's queue took the connect: nothing to measure here");

        m_clock.advance(2s - 1ms);
        // The marker again: a waiter resumes on a later turn, and this one's result takes such turns too.
        const auto later = std::make_shared<Outcome>();
        QCoro::Task<> secondMarker = measureInto(later, refusedPort(), 2s);
        QTRY_VERIFY(later->has_value());
        QVERIFY(!stuck->has_value());
        m_clock.advance(1ms);
        QTRY_VERIFY(stuck->has_value());
        QVERIFY(!stuck->value().has_value());
    }

private:
    ManualClock m_clock;
};

QTEST_GUILESS_MAIN(TestLatencyProbe)
#include "test_latency_probe.moc"

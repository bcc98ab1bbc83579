/*
 * Integration tests for http::get, the app's HTTP client. One set runs it against a DevboxProcess
 * with the access key header applied, checking that the body is cut at the byte limit passed to
 * the call, that truncated is set exactly then, and that the appliance sees the client leave. The
 * other puts a bare QTcpServer in front of the client that writes a fixed raw reply and hangs up,
 * showing that a body shorter than its Content-Length, or one that fails to decompress, comes back
 * not completed with an error.
 */
#include "DevboxProcess.h"
#include "services/AccessKey.h"
#include "services/Http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoroTask>

using namespace std::chrono_literals;

// The app's direct HTTP client against the development appliance: replies are read up to the
// limit each call sets, and no further.
class TestHttp : public QObject {
    Q_OBJECT
private slots:
    void replyIsReadUpToTheLimit_data();
    void replyIsReadUpToTheLimit();
    void brokenBodyIsAFailure_data();
    void brokenBodyIsAFailure();
};

void TestHttp::replyIsReadUpToTheLimit_data()
{
    QTest::addColumn<QStringList>("devboxArgs");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("truncated");

    QTest::newRow("short page, roomy limit") << QStringList{} << "/" << qint64(64 * 1024) << false;
    // 100 bytes is below the default root page, so the same page that fits 64 KiB is cut.
    QTest::newRow("short page, tight limit") << QStringList{} << "/" << qint64(100) << true;
    QTest::newRow("endless page, page limit") << QStringList{"--endless-root"} << "/" << http::kPageLimitBytes << true;
    // Even a one-byte limit returns exactly one byte, marked truncated.
    QTest::newRow("endless page, one byte") << QStringList{"--endless-root"} << "/" << qint64(1) << true;
    QTest::newRow("heartbeat") << QStringList{} << "/api/heartbeat" << http::kSmallReplyLimitBytes << false;
    // The error page's body is limited too, and its 404 status still comes through.
    QTest::newRow("error page cut") << QStringList{"--status", "/=404"} << "/" << qint64(10) << true;
}

void TestHttp::replyIsReadUpToTheLimit()
{
    QFETCH(QStringList, devboxArgs);
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, truncated);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(devboxArgs, 0, false, &error), qPrintable(error));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(devbox.port()).arg(path)));
    // Adds the key header by the devbox's port, the rule the edge verifier follows.
    accesskey::applyHeader(request, devbox.port());

    // 10s bounds the whole request; the third argument is the byte limit.
    const http::Response response = QCoro::waitFor(http::get(request, 10s, maxBytes));
    QVERIFY2(response.completed, qPrintable(response.error));
    // Every row with --status makes the root answer 404; the rest expect 200.
    QCOMPARE(response.status, devboxArgs.contains(QStringLiteral("--status")) ? 404 : 200);
    QCOMPARE(response.truncated, truncated);
    QVERIFY(response.body.size() <= maxBytes);
    // A truncated body is exactly maxBytes long, e.g. 100 in the tight row; an untruncated one
    // must still hold something.
    if (truncated)
        QCOMPARE(response.body.size(), maxBytes);
    else
        QVERIFY(!response.body.isEmpty());
    // The transfer was stopped, not drained: the appliance sees the client leave and carries on.
    QTRY_COMPARE_WITH_TIMEOUT(devbox.requestsFor(path).size(), 1, 10000);
    QVERIFY(devbox.running());
}

void TestHttp::brokenBodyIsAFailure_data()
{
    QTest::addColumn<QByteArray>("reply"); // what the peer sends before it hangs up
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("status");

    QTest::newRow("whole body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789") << true << 200;
    // Content-Length promises 100 bytes but only 10 arrive before the peer closes.
    QTest::newRow("body cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789") << false
                                    << 0;
    // The gzip header claims a compression the body lacks, so decoding fails.
    QTest::newRow("compressed body that does not decompress")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nnot gzip!!") << false
        << 0;
    // A 404 with its whole body is a completed request: a status error is not a transfer failure.
    QTest::newRow("error status with its body")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") << true << 404;
}

// A body that breaks off is a failed request, never a short success: the caller would take the
// part for the whole.
void TestHttp::brokenBodyIsAFailure()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, completed);
    QFETCH(int, status);

    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    // Each connection is answered on its first readyRead, whatever the request says, and then
    // closed.
    connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        QTcpSocket *socket = peer.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
            socket->readAll();
            socket->write(reply);
            socket->disconnectFromHost();
        });
    });
    const QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(peer.serverPort())));
    // Sent without a key header, since this peer ignores the request.
    const http::Response response = QCoro::waitFor(http::get(request, 10s, http::kSmallReplyLimitBytes));
    QCOMPARE(response.completed, completed);
    if (completed) {
        QCOMPARE(response.status, status);
        QVERIFY(!response.body.isEmpty());
    } else {
        QVERIFY(!response.error.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"

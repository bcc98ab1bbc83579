// The development appliance against hostile peers: arbitrary bytes in a request never take it
// down nor reach the operator's console raw, credentials never reach its log, and the endless root
// page streams until the client leaves.
#include "DevboxProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

namespace {
// The access key comes from a compile-time macro shared with the other devbox tests; requests that
// must pass the key check carry it in the key header or the mkey query.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);

// Sends raw bytes on a fresh connection and returns what comes back: everything until the devbox
// closes the connection, or (stopAtHeaderEnd) until the first answer's header is complete.
QByteArray exchange(int port, const QByteArray &request, bool stopAtHeaderEnd)
{
    // Each call opens its own socket, so leftovers from one request never mix into the next
    // exchange.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // A devbox that does not accept within 10 s yields an empty answer, which every caller's
    // startsWith check then rejects.
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray answer;
    // The 15 s deadline bounds the whole read, so a peer that keeps the connection open returns
    // whatever arrived by then.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // With stopAtHeaderEnd the loop quits once the blank line after the header has arrived, so
        // the caller does not wait out the deadline when the connection stays open.
        if (stopAtHeaderEnd && answer.contains("\r\n\r\n"))
            break;
        // Leaves only when the peer is gone and nothing is buffered, so bytes that arrived
        // together with the close are still read.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // Short waits let both exit tests above run every 200 ms instead of blocking until the
        // deadline.
        socket.waitForReadyRead(200);
        answer += socket.readAll();
    }
    // abort drops the connection at once, without flushing or closing politely.
    socket.abort();
    return answer;
}

QByteArray heartbeatRequest()
{
    // Connection: close asks the devbox to end the connection after answering, which lets exchange
    // return without waiting for its deadline.
    return "GET /api/heartbeat HTTP/1.1\r\nHost: 127.0.0.1\r\nX-OV-Zavudo-Key: " + kAccessKey +
           "\r\nConnection: close\r\n\r\n";
}

bool heartbeatAnswers(int port)
{
    const QByteArray answer = exchange(port, heartbeatRequest(), false);
    // The endsWith check pins the body to exactly the status object right after the header's blank
    // line, so any extra byte in the body fails.
    return answer.startsWith("HTTP/1.1 200 ") && answer.endsWith("\r\n\r\n{\"status\":\"ok\"}");
}

// The log's lines, each of which must be one JSON object; *invalid receives the first that is not.
QList<QJsonObject> logLines(const QByteArray &log, QByteArray *invalid)
{
    // Lines are split on '\n' only; empty pieces, such as the one after the final newline, are
    // skipped rather than counted as invalid.
    QList<QJsonObject> lines;
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Valid JSON that is not an object, for example an array or a bare number, counts as
        // invalid as well.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // invalid must point to a QByteArray; only the first bad line is kept, so repeated
            // calls with the same buffer keep reporting the earliest fault.
            if (invalid->isEmpty())
                *invalid = line;
            continue;
        }
        lines.append(document.object());
    }
    return lines;
}

// Lines the devbox printed for requests ("METHOD PATH -> STATUS").
qsizetype consoleRequestLines(const QByteArray &output)
{
    qsizetype count = 0;
    // Any line holding " -> " counts, wherever on the line it appears.
    for (const QByteArray &line : output.split('\n'))
        count += line.contains(" -> ") ? 1 : 0;
    return count;
}

// Empty when the console text is well-formed UTF-8 with no control character but line ends;
// otherwise the offending line.
QString consoleFault(const QByteArray &output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The whole output is decoded at once, so one bad sequence anywhere fails the check before
    // control characters are even looked at.
    const QString text = decoder(output);
    if (decoder.hasError())
        return QStringLiteral("invalid UTF-8 in: ") + QString::fromLatin1(output.toPercentEncoding("/ :->"));
    // Splitting on '\n' removes only LF; a CR left in a line is below 0x20 and is reported like
    // any other control character.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        for (const QChar c : line) {
            // The range covers the C0 controls, DEL (0x7f) and the C1 controls U+0080 to U+009F;
            // ESC 0x1b and U+009B from the escape rows both fall in it.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) {
                return QStringLiteral("control character in: ")
                    + QString::fromLatin1(line.toUtf8().toPercentEncoding("/ :->"));
            }
        }
    }
    return {};
}

QJsonValue headerValue(const QJsonObject &request, const QString &name)
{
    // A missing or non-object "headers" member gives an empty object, so the lookup then returns
    // an undefined value.
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // Names compare case-insensitively, so a header is found however the log spells it.
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    // An undefined QJsonValue equals no string, so a header absent from the log fails a comparison
    // with "<hidden>".
    return {};
}
} // namespace

class TestDevboxRobustness : public QObject {
    Q_OBJECT
private slots:
    void hostileBytesNeitherStopNorReachTheConsole_data();
    void hostileBytesNeitherStopNorReachTheConsole();
    void credentialsStayOutOfLogAndConsole_data();
    void credentialsStayOutOfLogAndConsole();
    void endlessRootStreamsUntilTheClientLeaves();
};

void TestDevboxRobustness::hostileBytesNeitherStopNorReachTheConsole_data()
{
    QTest::addColumn<QByteArray>("request"); // "{key}" stands for the access key

    // Rows that append these lines send a valid key; the rows that do not send their hostile bytes
    // without one.
    const QByteArray keyed = "Host: devbox\r\nX-OV-Zavudo-Key: {key}\r\n";
    QByteArray everyByte; // all 256 values but the line ends
    // With CR and LF left out the string holds 254 bytes, NUL included, and so stays a single
    // request line.
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            everyByte += char(b);
    }

    QTest::newRow("percent-encoded 0xff path") << QByteArray("GET /%ff HTTP/1.1\r\nHost: devbox\r\n\r\n");
    QTest::newRow("invalid UTF-8 in path and query")
        << "GET /%ff%fe?x=%80&%c3%28=%ed%a0%80 HTTP/1.1\r\n" + keyed + "\r\n";
    QTest::newRow("raw 0x80-0xff bytes in the path")
        << "GET /\x80\x9b\xc0\xaf\xed\xa0\x80\xf5\xfe\xff/caf\xe9 HTTP/1.1\r\n" + keyed + "\r\n";
    QTest::newRow("terminal escapes in the path")
        << "GET /%1b[2J%1b]0;owned%07%c2%9b31m/\x1b[5m\x07\x08\x7f HTTP/1.1\r\n" + keyed + "\r\n";
    QTest::newRow("invalid UTF-8 in a header value")
        << "GET / HTTP/1.1\r\n" + keyed + "X-Note: \xc3\x28\xff%fe%c0%af\r\n\r\n";
    QTest::newRow("control characters in a header value")
        << "GET / HTTP/1.1\r\n" + keyed + "X-Note: \x1b[31mred\x1b]0;owned\x07\x08\x7f%1b[2J\r\n\r\n";
    QTest::newRow("ESC and invalid UTF-8 in a header name")
        << "GET / HTTP/1.1\r\n" + keyed + "X-\x1b[1m\xff\xfe\x01: value\r\n\r\n";
    // The explicit length of 35 is needed because the literal holds a NUL; the const char*
    // constructor would stop there and drop the rest of the request.
    QTest::newRow("NUL in the request line") << QByteArray("GET /a\0b HTTP/1.1\r\nHost: devbox\r\n\r\n", 35);
    // Same reason for 15 here: "X-Note: a", the NUL, "b" and the closing CRLFs.
    QTest::newRow("NUL in path, query and a header value")
        << "GET /a%00b?q=%00 HTTP/1.1\r\n" + keyed + QByteArray("X-Note: a\0b\r\n\r\n", 15);
    QTest::newRow("every byte value as the request line") << everyByte + "\r\n\r\n";
    // 64 KiB of path bytes; the test requires only some HTTP answer and a devbox still alive
    // afterwards.
    QTest::newRow("over-long request line")
        << "GET /" + QByteArray(64 * 1024, 'a') + " HTTP/1.1\r\n" + keyed + "\r\n";
    QTest::newRow("over-long header line")
        << "GET / HTTP/1.1\r\n" + keyed + "X-Long: " + QByteArray(64 * 1024, 'b') + "\r\n\r\n";
}

void TestDevboxRobustness::hostileBytesNeitherStopNorReachTheConsole()
{
    QFETCH(QByteArray, request);
    // Every "{key}" placeholder is replaced; rows without one pass through unchanged.
    request.replace("{key}", kAccessKey);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));

    // Stops at the header end because the answer to a bad request need not close the connection.
    const QByteArray answer = exchange(devbox.port(), request, true);
    // Only the status line's prefix is required, so any status code passes; on failure the first
    // 200 bytes are shown.
    QVERIFY2(answer.startsWith("HTTP/1.1 "), answer.left(200).constData());
    // running is checked before and after the heartbeat, so a crash caused by the hostile request
    // or surfacing on the next connection is caught.
    QVERIFY(devbox.running());
    QVERIFY(heartbeatAnswers(devbox.port()));
    QVERIFY(devbox.running());

    // Both answered requests reach the log (a line is written once its answer is out, so wait for
    // them); every line is valid JSON and matches one request line on the console.
    QByteArray invalid;
    // The lambda re-reads the whole log on every poll; invalid keeps the first bad line seen
    // across all of those polls.
    const auto heartbeatAndMoreLogged = [&] {
        const auto lines = logLines(devbox.rawLog(), &invalid);
        // At least two lines, the hostile request's and the heartbeat's, the latter recognised by
        // its path and status 200.
        return lines.size() >= 2 && std::any_of(lines.begin(), lines.end(), [](const QJsonObject &line) {
                   return line.value(QStringLiteral("path")).toString() == QStringLiteral("/api/heartbeat")
                       && line.value(QStringLiteral("status")).toInt() == 200;
               });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heartbeatAndMoreLogged(), 10000);
    // Console and file get their lines together (bytes after a bad request line may make one more).
    const auto fileLines = [&] { return devbox.rawLog().count('\n'); };
    // Polls until console and file agree line for line, since the two can be written at slightly
    // different moments.
    QTRY_VERIFY_WITH_TIMEOUT(consoleRequestLines(devbox.output()) == fileLines(), 10000);
    const QList<QJsonObject> lines = logLines(devbox.rawLog(), &invalid);
    // The first invalid line is shown percent-encoded, with JSON punctuation left readable.
    QVERIFY2(invalid.isEmpty(), invalid.toPercentEncoding("{}:,\"/ ").constData());
    // Every logged status must be at least 200, a final answer rather than an informational one.
    for (const QJsonObject &line : lines)
        QVERIFY(line.value(QStringLiteral("status")).toInt() >= 200);

    // Checked last, once the counts have settled, so the console text for both requests is
    // inspected.
    const QString fault = consoleFault(devbox.output());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestDevboxRobustness::credentialsStayOutOfLogAndConsole_data()
{
    // Cookie, Authorization, Set-Cookie, Proxy-Authorization, access key header
    QTest::addColumn<QStringList>("names");

    // Order matters: the request below pairs names[0] to names[4] with a cookie, a bearer token, a
    // set-cookie, proxy credentials and the key, so every row needs exactly five names in this
    // order.
    QTest::newRow("usual spelling") << QStringList{"Cookie", "Authorization", "Set-Cookie", "Proxy-Authorization",
                                                   "X-OV-Zavudo-Key"};
    // Upper, lower and mixed case spellings check that hiding does not depend on the header name's
    // case.
    QTest::newRow("other cases") << QStringList{"cOOKIE", "AUTHORIZATION", "set-cookie", "proxy-AUTHORIZATION",
                                                "x-ov-zavudo-key"};
}

void TestDevboxRobustness::credentialsStayOutOfLogAndConsole()
{
    QFETCH(QStringList, names);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));

    // The key travels twice, as the mkey query and in the key header, and each credential value
    // carries a marker string that the checks below search for.
    const QByteArray request = "GET /api/heartbeat?mkey=" + kAccessKey + "&note=visible HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n" +
                               names[0].toLatin1() + ": sid=SECRETCOOKIE\r\n" +
                               names[1].toLatin1() + ": Bearer SECRETTOKEN\r\n" +
                               names[2].toLatin1() + ": sid=SECRETSETCOOKIE; HttpOnly\r\n" +
                               names[3].toLatin1() + ": Basic SECRETPROXY\r\n" +
                               names[4].toLatin1() + ": " + kAccessKey + "\r\n"
                               "X-Note: visible\r\nConnection: close\r\n\r\n";
    // Status 200 shows that the key header, in this row's spelling, was accepted.
    QVERIFY(exchange(devbox.port(), request, false).startsWith("HTTP/1.1 200 "));
    // Both waits are needed, since the log line and the console line can appear at different
    // moments.
    QTRY_COMPARE_WITH_TIMEOUT(devbox.requests().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(consoleRequestLines(devbox.output()), 1, 10000);

    const QByteArray log = devbox.rawLog();
    const QByteArray console = devbox.output();
    // Searching the raw log and console text rather than parsed members also catches a secret
    // leaked into any other field.
    for (const QByteArray &secret : {QByteArray("SECRETCOOKIE"), QByteArray("SECRETTOKEN"),
                                     QByteArray("SECRETSETCOOKIE"), QByteArray("SECRETPROXY"), kAccessKey}) {
        // On failure the whole log, or the whole console text below, is printed.
        QVERIFY2(!log.contains(secret), log.constData());
        QVERIFY2(!console.contains(secret), console.constData());
    }

    const QJsonObject logged = devbox.requests().first();
    // Each credential header must still be in the log with its value replaced, not dropped;
    // headerValue finds it whatever case it was sent in.
    for (const QString &name : names)
        QCOMPARE(headerValue(logged, name), QJsonValue(QStringLiteral("<hidden>")));
    // An ordinary header keeps its value, so hiding applies only to the credential names.
    QCOMPARE(headerValue(logged, QStringLiteral("X-Note")), QJsonValue(QStringLiteral("visible")));
    const QJsonObject query = logged.value(QStringLiteral("query")).toObject();
    // The key in the mkey query is hidden just like the key header.
    QCOMPARE(query.value(QStringLiteral("mkey")), QJsonValue(QStringLiteral("<hidden>")));
    QCOMPARE(query.value(QStringLiteral("note")), QJsonValue(QStringLiteral("visible")));
}

void TestDevboxRobustness::endlessRootStreamsUntilTheClientLeaves()
{
    DevboxProcess devbox;
    QString error;
    // --endless-root turns the root page into a stream with no end, which the checks below rely
    // on.
    QVERIFY2(devbox.start({"--endless-root"}, 0, false, &error), qPrintable(error));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(devbox.port()));
    QVERIFY(socket.waitForConnected(10000));
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-OV-Zavudo-Key: " + kAccessKey + "\r\n\r\n");

    // 4 MiB must arrive before the client gives up.
    constexpr qint64 wanted = 4 * 1024 * 1024;
    QByteArray start; // the first bytes, kept for a look at the head
    qint64 received = 0;
    const QDeadlineTimer deadline(60000);
    // The loop ends once enough has arrived, after 60 s, or when the devbox closes the connection;
    // the last two cases then fail the received check.
    while (received < wanted && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(1000);
        const QByteArray chunk = socket.readAll();
        received += chunk.size();
        // Only the first 4096 bytes are kept; later chunks are counted and dropped, so memory
        // stays bounded while megabytes stream in.
        if (start.size() < 4096)
            start += chunk.left(4096 - start.size());
    }
    QVERIFY2(received >= wanted, qPrintable(QStringLiteral("%1 bytes").arg(received)));
    QVERIFY2(start.startsWith("HTTP/1.1 200 "), start.left(200).constData());
    // headerEnd must be positive, which also rules out an answer with no blank line at all (-1).
    const qsizetype headerEnd = start.indexOf("\r\n\r\n");
    QVERIFY(headerEnd > 0);
    // Lower-casing lets header names match in any case; the leading CRLF anchors each name at the
    // start of a header line.
    const QByteArray header = start.left(headerEnd).toLower();
    QVERIFY(header.contains("\r\ncontent-type: application/octet-stream"));
    QVERIFY(header.contains("\r\ntransfer-encoding: chunked"));
    // Searched only after the header: the title must come within 512 bytes of the header's end, so
    // the stream opens with the page head.
    const qsizetype title = start.indexOf("<title>Orvane Edge</title>", headerEnd);
    QVERIFY(title > headerEnd && title - headerEnd < 512);
    // No closing html tag within the first 4 KiB, as the page never finishes.
    QVERIFY(!start.contains("</html>"));

    // The appliance keeps answering while the stream runs.
    QVERIFY(heartbeatAnswers(devbox.port()));

    // abort resets the connection mid-stream instead of closing it politely.
    socket.abort();
    // The root request is logged once its answer is over: that is, once the devbox stopped
    // writing to the client that left.
    QTRY_COMPARE_WITH_TIMEOUT(devbox.requestsFor(QStringLiteral("/")).size(), 1, 10000);
    // The request is logged exactly once, and with 200, even though the client left during the
    // stream.
    QCOMPARE(devbox.requestsFor(QStringLiteral("/")).first().value(QStringLiteral("status")).toInt(), 200);
    QVERIFY(devbox.running());
    // A further heartbeat once the stream has ended shows the devbox still serves.
    QVERIFY(heartbeatAnswers(devbox.port()));
}

QTEST_GUILESS_MAIN(TestDevboxRobustness)
#include "test_devbox_robustness.moc"

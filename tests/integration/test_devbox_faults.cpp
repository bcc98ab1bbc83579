// The development appliance's fault switches (POST and DELETE /dev/fault): each mode as it arrives on
// the wire, read with a plain socket so that a reset is told from a close; clearing, one path only,
// the request log, and the loopback rule of the endpoint.
#include "DevboxProcess.h"
#include "Loopback.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {
// Exercises the devbox's per-path fault switches and checks, byte by byte over loopback sockets,
// what a faulted path sends and how its connection ends. RawClient sends one request with
// "Connection: close" and reads until the devbox closes, resets or goes quiet. Exchange splits
// what arrived into status, headers and body. init gives every case a new DevboxProcess, so faults
// and the request log never carry from one case to the next. The data-driven cases pair a fault
// with the status, content type, body prefix, size and ending it must produce, and loopbackAddress
// calls the peer check directly.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
// Bounds each single poll in readToEnd and each spy or QTRY wait, not the whole read: a devbox
// that keeps trickling bytes can hold readToEnd longer than this.
constexpr int kReadLimitMs = 10000;
const QString kStats = QStringLiteral("/stats");

// Eof is an orderly close (recv returned 0), Reset is ECONNRESET, and Open covers a quiet socket
// past the limit as well as any other recv error.
enum class Ending { Eof, Reset, Open };

struct Exchange {
    QByteArray bytes; // everything the devbox sent, headers included
    Ending ending = Ending::Open;

    // With no blank line, indexOf gives -1 and left(-1) returns all bytes, so head is then
    // everything and body is empty.
    QByteArray head() const { return bytes.left(bytes.indexOf("\r\n\r\n")); }
    QByteArray body() const
    {
        return bytes.indexOf("\r\n\r\n") < 0 ? QByteArray() : bytes.mid(bytes.indexOf("\r\n\r\n") + 4);
    }
    // Reads the three characters after "HTTP/1.1 ", e.g. "HTTP/1.1 401 Unauthorized" gives mid(9,
    // 3) = "401" and so 401; any other start, including no bytes at all, gives 0, which the tests
    // take as no HTTP answer.
    int status() const { return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0; }
    QByteArray header(const QByteArray &name) const
    {
        // Splitting on '\n' leaves the '\r' at each line end, which trimmed() removes; the status
        // line has no colon and is skipped, the first matching name wins, and a missing header
        // gives an empty array.
        for (const QByteArray &line : head().split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// One request on a socket of its own, with "Connection: close", the key and no session.
class RawClient {
public:
    explicit RawClient(int port, const QByteArray &method = "GET", const QByteArray &target = "/stats")
    {
        // If connect fails the constructor returns with m_sent still false, so callers check
        // sent() before reading; SOCK_CLOEXEC keeps the descriptor out of any program started
        // later with exec.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        // Content-Length 0 lets a POST end at the blank line, and "Connection: close" makes the
        // devbox end the connection after answering, which readToEnd needs in order to report Eof.
        const QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-OV-Zavudo-Key: "
            + kAccessKey + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a send on a connection the peer has already closed into an error
        // return instead of SIGPIPE; m_sent is true only when one send took the whole request.
        m_sent = ::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    }
    ~RawClient() { ::close(m_fd); }

    bool sent() const { return m_sent; }

    // Reads until the devbox closes or resets the connection, or `limitMs` pass.
    Exchange readToEnd(int limitMs = kReadLimitMs)
    {
        Exchange exchange;
        for (;;) {
            pollfd in{m_fd, POLLIN, 0};
            // A timeout or a poll error leaves ending at Open and returns whatever bytes came so
            // far.
            if (::poll(&in, 1, limitMs) <= 0)
                return exchange; // still open
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                exchange.bytes.append(buffer, int(got));
                continue;
            }
            // errno is read straight after the failed recv, before any other call can change it.
            exchange.ending = got == 0 ? Ending::Eof : (errno == ECONNRESET ? Ending::Reset : Ending::Open);
            return exchange;
        }
    }
    // Bytes waiting right now, without waiting.
    QByteArray waiting()
    {
        char buffer[4096];
        // MSG_DONTWAIT returns at once; nothing pending, an error and a closed connection all give
        // an empty array, so empty only means no bytes are readable now.
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
    }

private:
    int m_fd = -1;
    bool m_sent = false;
};

// Returns its argument unchanged; it lets a braced initializer list become a QJsonObject inside
// the row streams below.
QJsonObject object(const QJsonObject &fields)
{
    return fields;
}
} // namespace

class TestDevboxFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void modeOnTheWire_data();
    void modeOnTheWire();
    void cutLeavesTheClientShort();
    void stallHoldsTheAnswerUntilCleared();
    void onePathOnly();
    void clearingEverything();
    void switchRefusesBadRequests_data();
    void switchRefusesBadRequests();
    void loopbackAddress_data();
    void loopbackAddress();

private:
    std::unique_ptr<DevboxProcess> m_devbox; // a fresh one (and request log) per case
};

void TestDevboxFaults::init()
{
    // A failed start fails the case with the process's own error text.
    m_devbox = std::make_unique<DevboxProcess>();
    QString error;
    QVERIFY2(m_devbox->start({QStringLiteral("--companion-key-auth")}, 0, false, &error), qPrintable(error));
}

void TestDevboxFaults::cleanup()
{
    // Dropping the process here means the next init always starts from none.
    m_devbox.reset();
}

void TestDevboxFaults::modeOnTheWire_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status"); // 0: no HTTP answer at all
    QTest::addColumn<QByteArray>("type"); // start of the Content-Type
    QTest::addColumn<QByteArray>("body"); // start of the body (of everything sent without an answer)
    QTest::addColumn<int>("bodyBytes"); // -1: any
    // Kept as int, not Ending, so the column needs no registered metatype.
    QTest::addColumn<int>("ending");

    const int eof = int(Ending::Eof);
    // 17 is the length of {"detail":"nope"}: braces, quotes, colon and the two words.
    QTest::newRow("status with JSON") << object(
        {{"mode", "status"}, {"status", 401}, {"type", "json"}, {"body", R"({"detail":"nope"})"}})
                                      << QByteArray("GET") << QByteArray("/stats") << 401
                                      << QByteArray("application/json") << QByteArray(R"({"detail":"nope"})") << 17
                                      << eof;
    QTest::newRow("status with the default HTML body")
        << object({{"mode", "status"}, {"status", 503}, {"type", "html"}}) << QByteArray("GET") << QByteArray("/stats")
        << 503 << QByteArray("text/html") << QByteArray("<!doctype html>") << -1 << eof;
    // A POST to /stats with a query string still meets the /stats fault; with no type given the
    // answer is JSON with a generated error body.
    QTest::newRow("any method, the query ignored")
        << object({{"mode", "status"}, {"status", 418}}) << QByteArray("POST") << QByteArray("/stats?x=1&mkey=no")
        << 418 << QByteArray("application/json") << QByteArray(R"({"error":"HTTP 418"})") << -1 << eof;
    // With blank_line set, two newlines come before the page, so the body prefix includes them.
    QTest::newRow("sign-in page after a blank line")
        << object({{"mode", "page"}, {"blank_line", true}}) << QByteArray("GET") << QByteArray("/stats") << 200
        << QByteArray("text/html") << QByteArray("\n\n<!doctype html>") << -1 << eof;
    QTest::newRow("sign-in page") << object({{"mode", "page"}}) << QByteArray("GET") << QByteArray("/stats") << 200
                                  << QByteArray("text/html") << QByteArray("<!doctype html>") << -1 << eof;
    QTest::newRow("wrong-shaped body") << object({{"mode", "body"}, {"body", "[1,2]"}}) << QByteArray("GET")
                                       << QByteArray("/stats") << 200 << QByteArray("application/json")
                                       << QByteArray("[1,2]") << 5 << eof;
    // The headers still say 200 and JSON, but only the first 10 body bytes come: {"cpu_perc is one
    // brace, one quote and eight letters.
    QTest::newRow("cut after 10 bytes") << object({{"mode", "cut"}, {"bytes", 10}}) << QByteArray("GET")
                                        << QByteArray("/stats") << 200 << QByteArray("application/json")
                                        << QByteArray(R"({"cpu_perc)") << 10 << eof;
    // Nothing arrives at all and the connection ends with a reset rather than a close.
    QTest::newRow("reset") << object({{"mode", "reset"}}) << QByteArray("GET") << QByteArray("/stats") << 0
                           << QByteArray() << QByteArray() << 0 << int(Ending::Reset);
    // The bytes do not start with "HTTP/", so status is 0 and only their first three bytes are
    // checked.
    QTest::newRow("garbage") << object({{"mode", "garbage"}}) << QByteArray("GET") << QByteArray("/stats") << 0
                             << QByteArray() << QByteArray("\x16\x03\x01") << -1 << eof;
    // Closed in an orderly way without a single byte sent.
    QTest::newRow("drop") << object({{"mode", "drop"}}) << QByteArray("GET") << QByteArray("/stats") << 0
                          << QByteArray() << QByteArray() << 0 << eof;
}

void TestDevboxFaults::modeOnTheWire()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(int, bodyBytes);
    QFETCH(int, ending);

    // setFault returning true means the switch was accepted before any request is made.
    QVERIFY(m_devbox->setFault(kStats, fault));
    RawClient client(m_devbox->port(), method, target);
    QVERIFY(client.sent());
    const Exchange exchange = client.readToEnd();
    QCOMPARE(int(exchange.ending), ending);
    QCOMPARE(exchange.status(), status);
    if (status == 0) {
        QVERIFY(!exchange.bytes.startsWith("HTTP/"));
        QVERIFY2(exchange.bytes.startsWith(body), exchange.bytes.toHex().constData());
        QVERIFY(bodyBytes < 0 || exchange.bytes.size() == bodyBytes);
    } else {
        QVERIFY2(exchange.header("Content-Type").startsWith(type), exchange.head().constData());
        QVERIFY2(exchange.body().startsWith(body), exchange.body().constData());
        QVERIFY(bodyBytes < 0 || exchange.body().size() == bodyBytes);
    }
    // The request is in the log, with the fault that answered it.
    const QList<QJsonObject> logged = m_devbox->requestsFor(kStats);
    QCOMPARE(logged.size(), 1);
    // The log names the mode that answered and the status sent, which is 0 where no HTTP answer
    // went out.
    QCOMPARE(logged.last().value("fault").toString(), fault.value("mode").toString());
    QCOMPARE(logged.last().value("status").toInt(), status);

    // Cleared, the path answers as before: here the statistics, for the key.
    QVERIFY(m_devbox->clearFault(kStats));
    // Default arguments: GET /stats, the same path that carried the fault.
    RawClient again(m_devbox->port());
    const Exchange normal = again.readToEnd();
    QCOMPARE(normal.status(), 200);
    QVERIFY(QJsonDocument::fromJson(normal.body()).object().contains("cpu_percent"));
    // The answer after clearing is logged without a fault field.
    QVERIFY(!m_devbox->requestsFor(kStats).last().contains("fault"));
}

void TestDevboxFaults::cutLeavesTheClientShort()
{
    // What a client library makes of it: the announced length, fewer bytes, an error.
    QVERIFY(m_devbox->setFault(kStats, {{"mode", "cut"}, {"bytes", 25}}));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/stats").arg(m_devbox->port())));
    request.setRawHeader("X-OV-Zavudo-Key", kAccessKey);
    // Asks for no compression, so the announced Content-Length is compared against the bytes as
    // sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(kReadLimitMs));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    // The announced length is larger than the 25 bytes that came, which is what makes the library
    // report an error.
    QVERIFY(reply->header(QNetworkRequest::ContentLengthHeader).toInt() > 25);
    QVERIFY(reply->readAll().size() <= 25);
    reply->deleteLater();
}

void TestDevboxFaults::stallHoldsTheAnswerUntilCleared()
{
    QVERIFY(m_devbox->setFault(kStats, {{"mode", "stall"}}));
    RawClient stalled(m_devbox->port());
    QVERIFY(stalled.sent());
    // Waits until the devbox reports it is holding the request; without this, an empty waiting()
    // could only mean the request had not been read yet.
    QTRY_VERIFY_WITH_TIMEOUT(m_devbox->output().contains("stalling GET /stats"), kReadLimitMs);
    // Held: nothing came, and the devbox serves everyone else meanwhile.
    RawClient other(m_devbox->port(), "GET", "/api/push/health");
    // A second connection is answered while the first is held, so a stall holds only its own
    // request.
    QCOMPARE(other.readToEnd().status(), 200);
    QVERIFY(stalled.waiting().isEmpty());
    // A held request is logged only once it is answered, here after the fault is cleared.
    QVERIFY(m_devbox->requestsFor(kStats).isEmpty());

    QVERIFY(m_devbox->clearFault(kStats));
    // Clearing releases the held request with the normal statistics answer, and exactly one log
    // entry appears.
    const Exchange answer = stalled.readToEnd();
    QCOMPARE(answer.status(), 200);
    QVERIFY(QJsonDocument::fromJson(answer.body()).object().contains("cpu_percent"));
    QCOMPARE(m_devbox->requestsFor(kStats).size(), 1);
}

void TestDevboxFaults::onePathOnly()
{
    QVERIFY(m_devbox->setFault(kStats, {{"mode", "reset"}}));
    QVERIFY(m_devbox->setFault(QStringLiteral("/api/users/online"), {{"mode", "status"}, {"status", 500}}));
    // A later switch of the same path replaces the earlier one.
    QVERIFY(m_devbox->setFault(kStats, {{"mode", "status"}, {"status", 502}}));
    // The reset set first on /stats was replaced by the later 502.
    QCOMPARE(RawClient(m_devbox->port()).readToEnd().status(), 502);
    QCOMPARE(RawClient(m_devbox->port(), "GET", "/api/users/online").readToEnd().status(), 500);
    // A path with no switch answers normally.
    QCOMPARE(RawClient(m_devbox->port(), "GET", "/service-statuses").readToEnd().status(), 200);
    // A path is exact: neither a longer one nor a prefix shares its fault.
    QCOMPARE(RawClient(m_devbox->port(), "GET", "/stats/").readToEnd().status(), 404);
}

void TestDevboxFaults::clearingEverything()
{
    QVERIFY(m_devbox->setFault(kStats, {{"mode", "drop"}}));
    QVERIFY(m_devbox->setFault(QStringLiteral("/api/jobs/active"), {{"mode", "status"}, {"status", 500}}));
    // Setting mode "clear" on a path is an accepted switch.
    QVERIFY(m_devbox->setFault(QStringLiteral("/api/push/health"), {{"mode", "clear"}}));
    // An empty path clears the switches of every path, after which both faulted paths below answer
    // 200.
    QVERIFY(m_devbox->clearFault(QString()));
    QCOMPARE(RawClient(m_devbox->port()).readToEnd().status(), 200);
    QCOMPARE(RawClient(m_devbox->port(), "GET", "/api/jobs/active").readToEnd().status(), 200);
}

void TestDevboxFaults::switchRefusesBadRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");

    QTest::newRow("unknown mode") << kStats << object({{"mode", "explode"}});
    QTest::newRow("no mode") << kStats << QJsonObject();
    QTest::newRow("status out of range") << kStats << object({{"mode", "status"}, {"status", 99}});
    QTest::newRow("status as text") << kStats << object({{"mode", "status"}, {"status", "401"}});
    QTest::newRow("unknown type") << kStats << object({{"mode", "status"}, {"type", "xml"}});
    QTest::newRow("negative bytes") << kStats << object({{"mode", "cut"}, {"bytes", -1}});
    QTest::newRow("relative path") << QStringLiteral("stats") << object({{"mode", "drop"}});
    QTest::newRow("the switch itself") << QStringLiteral("/dev/fault") << object({{"mode", "drop"}});
}

void TestDevboxFaults::switchRefusesBadRequests()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    // Each row must be refused by the switch.
    QVERIFY(!m_devbox->setFault(path, fault));
    // A refused switch leaves /stats answering normally.
    QCOMPARE(RawClient(m_devbox->port()).readToEnd().status(), 200);
}

void TestDevboxFaults::loopbackAddress_data()
{
    // The switch answers only peers this check accepts. Inside the test network there is no other
    // peer to try it with, so the check is tried on the addresses the HTTP library reports.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");

    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    // The whole of 127/8 counts as loopback, up to its last host address.
    QTest::newRow("end of 127/8") << "127.255.255.254" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("::1 written out") << "0:0:0:0:0:0:0:1" << true;
    // An IPv4-mapped address counts only when its IPv4 part is loopback, as the mapped LAN row
    // shows.
    QTest::newRow("mapped 127.0.0.1") << "::ffff:127.0.0.1" << true;
    QTest::newRow("LAN") << "192.168.1.20" << false;
    // The two rows on either side of 127/8 check its boundaries.
    QTest::newRow("just above 127/8") << "128.0.0.1" << false;
    QTest::newRow("just below 127/8") << "126.255.255.255" << false;
    QTest::newRow("mapped LAN") << "::ffff:10.0.0.1" << false;
    QTest::newRow("::2") << "::2" << false;
    QTest::newRow("IPv6 with 127 inside") << "2001:db8::127:0:0:1" << false;
    QTest::newRow("text that starts like loopback") << "127.0.0.1.example" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDevboxFaults::loopbackAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(devbox::isLoopbackAddress(address.toStdString()), loopback);
}

// Runs the tests under a QCoreApplication whose event loop QNetworkAccessManager, QSignalSpy and
// QTRY need.
QTEST_GUILESS_MAIN(TestDevboxFaults)
#include "test_devbox_faults.moc"

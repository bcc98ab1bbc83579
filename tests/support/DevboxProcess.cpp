/*
 * Runs the devbox as a child process with a request log in a private temporary directory. It reads
 * the merged output until the "listening on" line gives the port actually bound, and every later
 * call uses that port. devRequest talks raw HTTP to the fault endpoint, and requests() and
 * requestsFor() parse the log one JSON line at a time. stop(), also run by the destructor,
 * terminates the process and then kills it. setFault and clearFault need a successful start first,
 * because m_port stays -1 until then.
 */
#include "DevboxProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

bool DevboxProcess::start(const QStringList &arguments, int port, bool mdns, QString *error)
{
    QStringList args = arguments;
    args << QStringLiteral("--port") << QString::number(port) << QStringLiteral("--log")
         << m_dir.filePath(QStringLiteral("requests.jsonl"));
    if (!mdns)
        args << QStringLiteral("--no-mdns");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(ORVANE_DEVBOX_PATH), args);
    if (!m_process.waitForStarted(5000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    // The captured port is what the devbox reports. With port 0 this is the only way to learn it.
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)"));
    m_output.clear();
    const QDeadlineTimer deadline(10000);
    // The loop ends after ten seconds or as soon as the process exits.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        // Output is accumulated and the whole buffer rematched, because the listening line can
        // arrive split across reads.
        m_output += m_process.readAll();
        const auto match = listening.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    if (error)
        *error = QString::fromUtf8(output());
    return false;
}

QByteArray DevboxProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}

QByteArray DevboxProcess::rawLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    // A log that is missing or unreadable reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DevboxProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process gets five seconds to exit after terminate, then it is killed and given two more
    // seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

DevboxProcess::~DevboxProcess()
{
    stop();
}

QList<QJsonObject> DevboxProcess::requests() const
{
    QList<QJsonObject> list;
    for (const QByteArray &line : rawLog().split('\n')) {
        // Blank lines are skipped. A line that does not parse still adds an empty object, so
        // counts follow the log's lines.
        if (!line.trimmed().isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

QList<QJsonObject> DevboxProcess::requestsFor(const QString &path) const
{
    QList<QJsonObject> list;
    for (const QJsonObject &r : requests()) {
        if (r.value(QStringLiteral("path")).toString() == path)
            list.append(r);
    }
    return list;
}

bool DevboxProcess::setFault(const QString &path, const QJsonObject &fault)
{
    QJsonObject body = fault;
    body.insert(QStringLiteral("path"), path);
    return devRequest("POST", "/dev/fault", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool DevboxProcess::clearFault(const QString &path)
{
    // An empty path targets every fault. Otherwise the path is percent-encoded into the query.
    const QByteArray target =
        path.isEmpty() ? QByteArray("/dev/fault") : "/dev/fault?path=" + QUrl::toPercentEncoding(path);
    return devRequest("DELETE", target, {});
}

bool DevboxProcess::devRequest(const QByteArray &method, const QByteArray &target, const QByteArray &body)
{
    // A plain HTTP/1.1 exchange with "Connection: close", read to the end: no event loop, so a test
    // may call it from anywhere, even while its own requests wait.
    constexpr int kLimitMs = 5000;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    if (!socket.waitForConnected(kLimitMs))
        return false;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray answer;
    const QDeadlineTimer deadline(kLimitMs);
    // "Connection: close" makes the devbox end the connection, which ends this loop. The deadline
    // stops a devbox that never closes.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        // At least 1 ms is always passed, so an almost-expired deadline never becomes a zero wait.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    answer += socket.readAll();
    // Only an exact "HTTP/1.1 200" status line counts as success.
    return answer.startsWith("HTTP/1.1 200 ");
}

bool DevboxProcess::headerPresent(const QJsonObject &request, const QString &name)
{
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // Logged header names are compared without regard to case.
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int DevboxProcess::unusedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. If listen fails, serverPort gives 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    // Closing frees the port again, so it is only known to have been free when it was chosen.
    probe.close();
    return port;
}

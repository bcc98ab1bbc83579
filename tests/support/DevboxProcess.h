#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A real development appliance started for one test: waits until it listens and reads back
// what the client sent from its request log.
class DevboxProcess {
public:
    // Starts orvane-devbox with these arguments plus --log and --no-mdns (unless mdns is wanted).
    // port 0 picks a free port. Returns false (with the output in *error) when it did not come up.
    bool start(const QStringList &arguments, int port = 0, bool mdns = false, QString *error = nullptr);
    void stop();
    ~DevboxProcess();

    int port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Everything the devbox has printed so far (standard output and error together).
    QByteArray output();
    // The request log byte for byte, one JSON document per line.
    QByteArray rawLog() const;
    // One object per request: "method", "path" (percent-decoded), "rawPath" (as it crossed the wire,
    // "%2F" kept), "query", "headers" (credentials hidden), "status", "fault" when one answered, and
    // "body" for a JSON request to the agenda (its first 4 KiB, as sent).
    QList<QJsonObject> requests() const;
    // Requests for one (decoded) path, in order.
    QList<QJsonObject> requestsFor(const QString &path) const;

    // The devbox's development fault switches (POST and DELETE /dev/fault, from loopback): from now
    // on `path` answers as `fault` says, e.g. {"mode": "status", "status": 401, "type": "json"},
    // {"mode": "page", "blank_line": true}, {"mode": "body", "body": "[]"}, {"mode": "cut", "bytes":
    // 10}, {"mode": "reset"|"garbage"|"drop"|"stall"} (devbox/FaultSwitches.h lists them all), until
    // clearFault(path). Each is one small blocking exchange on its own socket (test code only): the
    // switch holds once it returns true, so the next request meets it.
    bool setFault(const QString &path, const QJsonObject &fault);
    // Clears one path's fault (every path's when `path` is empty). A request stalled on it goes on.
    bool clearFault(const QString &path);

    static bool headerPresent(const QJsonObject &request, const QString &name);
    // A loopback port nothing listens on (it was free a moment ago).
    static int unusedPort();

private:
    bool devRequest(const QByteArray &method, const QByteArray &target, const QByteArray &body);

    QProcess m_process;
    QTemporaryDir m_dir;
    QByteArray m_output;
    int m_port = -1;
};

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
    QList<QJsonObject> requests() const;
    // Requests for one path, in order.
    QList<QJsonObject> requestsFor(const QString &path) const;

    static bool headerPresent(const QJsonObject &request, const QString &name);
    // A loopback port nothing listens on (it was free a moment ago).
    static int unusedPort();

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QByteArray m_output;
    int m_port = -1;
};

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// A helper service for one test (a python script under tests/support/) that reports on standard
// output, one JSON object a line: {"ready": true} once it serves, then one record per call it got.
class JsonLinesProcess {
public:
    // Starts /usr/bin/python3 with these arguments and waits for the ready line. False (with the
    // script's output in *error) when it did not come up.
    bool start(const QStringList &arguments, QString *error = nullptr);
    // Ends the script (it stops at once if the test dies: its standard input closes).
    void stop();
    ~JsonLinesProcess();

    // The records received so far, in order; with a method, those whose "method" is that.
    QList<QJsonObject> records();
    QList<QJsonObject> records(const QString &method);

private:
    void readRecords();

    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_records;
    bool m_ready = false;
};

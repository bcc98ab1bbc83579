/*
 * Runs a python script and turns its standard output into JSON objects. readRecords() appends the
 * raw bytes to m_pending and splits off only complete lines, so a line cut across two reads waits
 * until its end arrives. start() polls until the ready line comes, records() and stop() drain what
 * has arrived first, and the destructor stops the process.
 */
#include "JsonLinesProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

bool JsonLinesProcess::start(const QStringList &arguments, QString *error)
{
    // Clears an earlier run's state so a restarted script begins with no records and no stale
    // partial line.
    m_pending.clear();
    m_records.clear();
    m_ready = false;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    const QDeadlineTimer deadline(10000);
    // Polls in 100 ms steps for at most 10 s, and leaves early when the script exits.
    while (!m_ready && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        readRecords();
    }
    if (!m_ready && error)
        *error = QString::fromUtf8(m_process.readAllStandardError() + m_pending);
    return m_ready;
}

void JsonLinesProcess::readRecords()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // A line that is not a JSON object yields an empty object, which is dropped below.
        const QJsonObject record = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        if (record.value(QStringLiteral("ready")).toBool())
            m_ready = true;
        else if (!record.isEmpty())
            m_records.append(record);
    }
}

QList<QJsonObject> JsonLinesProcess::records()
{
    readRecords();
    return m_records;
}

QList<QJsonObject> JsonLinesProcess::records(const QString &method)
{
    QList<QJsonObject> list;
    for (const QJsonObject &record : records()) {
        if (record.value(QStringLiteral("method")).toString() == method)
            list.append(record);
    }
    return list;
}

void JsonLinesProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    readRecords();
}

JsonLinesProcess::~JsonLinesProcess()
{
    stop();
}

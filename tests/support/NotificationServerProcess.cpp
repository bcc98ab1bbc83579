#include "NotificationServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");

bool nameTaken()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kName).value();
}
} // namespace

bool NotificationServerProcess::start(const QStringList &options, QString *error)
{
    m_pending.clear();
    m_calls.clear();
    m_ready = false;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(ORVANE_NOTIFICATION_SERVER_PATH)} + options);
    const QDeadlineTimer deadline(10000);
    while (!m_ready && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        readRecords();
    }
    if (!m_ready && error)
        *error = QString::fromUtf8(m_process.readAllStandardError() + m_pending);
    return m_ready;
}

void NotificationServerProcess::readRecords()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QJsonObject record = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        if (record.value(QStringLiteral("ready")).toBool())
            m_ready = true;
        else if (!record.isEmpty())
            m_calls.append(record);
    }
}

QList<QJsonObject> NotificationServerProcess::calls()
{
    readRecords();
    return m_calls;
}

QList<QJsonObject> NotificationServerProcess::calls(const QString &method)
{
    QList<QJsonObject> list;
    for (const QJsonObject &call : calls()) {
        if (call.value(QStringLiteral("method")).toString() == method)
            list.append(call);
    }
    return list;
}

void NotificationServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // The bus frees the name a moment after the process ends; the next server must find it free.
    QTest::qWaitFor([] { return !nameTaken(); }, 5000);
}

NotificationServerProcess::~NotificationServerProcess()
{
    stop();
}

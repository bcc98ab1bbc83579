/*
 * start() writes an allow-all, system-type bus config into a temporary folder, launches
 * dbus-daemon in the foreground and waits for its address line; it then records the socket's
 * address. connection() opens a named connection to that address. stop() drops that connection,
 * ends the daemon and clears the address, and every failed start also goes through it.
 */
#include "PrivateSystemBus.h"

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>

#include <signal.h>
#include <sys/prctl.h>

namespace {
// Type "system" as the real one; any local user may own any name and send anything.
const char *const kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
constexpr int kStartLimitMs = 10000;
} // namespace

bool PrivateSystemBus::start(const QString &socketPath, QString *error)
{
    // Every failure path runs stop(), so a half-started daemon or a stale address never outlives a
    // failed start.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(m_dir.errorString()));
    // An empty socketPath puts the socket inside the temporary folder, next to the config file.
    const QString socket = socketPath.isEmpty() ? m_dir.filePath(QStringLiteral("system_bus_socket")) : socketPath;
    QFile config(m_dir.filePath(QStringLiteral("system.conf")));
    // The socket path is HTML-escaped because it lands inside the XML config's listen element; for
    // example, an ampersand becomes &amp;.
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(kConfig).arg(socket.toHtmlEscaped()).toUtf8()) < 0)
        return fail(QStringLiteral("cannot write %1").arg(config.fileName()));
    config.close();

    // In the foreground as this process's child, ended with it even when the test crashes.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    // The address line comes once the daemon listens.
    const QDeadlineTimer deadline(kStartLimitMs);
    // Waits in 100 ms steps until a whole line can be read, the 10 s limit passes or the daemon
    // exits.
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning)
        m_daemon.waitForReadyRead(100);
    if (!m_daemon.canReadLine())
        return fail(
            QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromUtf8(m_daemon.readAllStandardError())));
    // The printed address is read and discarded; the address kept is built from the socket path
    // instead.
    m_daemon.readLine();
    m_address = QStringLiteral("unix:path=") + socket;
    return true;
}

QDBusConnection PrivateSystemBus::connection()
{
    if (m_connectionName.isEmpty()) {
        // A process-wide counter gives each instance its own connection name, because
        // QDBusConnection hands back an existing connection that has the same name.
        static std::atomic<int> counter{0};
        m_connectionName = QStringLiteral("private-system-bus-%1").arg(++counter);
    }
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

void PrivateSystemBus::stop()
{
    // Disconnects before ending the daemon, and clears the name so a later connection() makes a
    // fresh connection.
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
    }
    m_address.clear();
}

PrivateSystemBus::~PrivateSystemBus()
{
    stop();
}

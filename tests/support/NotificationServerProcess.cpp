#include "NotificationServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
    return m_server.start(QStringList{QStringLiteral(ORVANE_NOTIFICATION_SERVER_PATH)} + options, error);
}

void NotificationServerProcess::stop()
{
    m_server.stop();
    // The bus frees the name a moment after the process ends; the next server must find it free.
    QTest::qWaitFor([] { return !nameTaken(); }, 5000);
}

NotificationServerProcess::~NotificationServerProcess()
{
    stop();
}

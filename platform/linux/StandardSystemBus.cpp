#include "StandardSystemBus.h"

namespace platform {
namespace {
const QString kAddress = QStringLiteral("unix:path=/run/dbus/system_bus_socket");
const QString kName = QStringLiteral("orvane-system-bus");
} // namespace

QDBusConnection standardSystemBus()
{
    // connectToBus hands back a named connection as it is, even a dead one: forget a dead one so a
    // bus that came up (or back) later is reached.
    QDBusConnection bus = QDBusConnection::connectToBus(kAddress, kName);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(kName);
    return QDBusConnection::connectToBus(kAddress, kName);
}

} // namespace platform

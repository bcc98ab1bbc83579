/*
 * Reports whether the session bus offers a secret store by asking the bus daemon two questions.
 * First, can any known store name be activated on demand? Second, is one already owned by a
 * running process? A failed or unreadable reply to either question counts as no, so only a
 * positive answer returns true.
 */
#include "SecretServiceProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <QCoroDBusPendingCall>

namespace platform {
namespace {
// The bus daemon answers at once; this only guards against a bus that is stuck.
constexpr int kBusTimeoutMs = 5000;

const QStringList &storeNames()
{
    static const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                   QStringLiteral("org.kde.kwalletd5")};
    return names;
}

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}
} // namespace

QCoro::Task<bool> secretServiceOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;

    // Activatable names include stores the bus starts on first use, even when none is running yet.
    const QDBusMessage activatable = co_await bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")),
                                                            kBusTimeoutMs);
    if (activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty()) {
        const QStringList names = activatable.arguments().constFirst().toStringList();
        for (const QString &name : storeNames()) {
            if (names.contains(name))
                co_return true;
        }
    }
    // A store running without an activation file shows up only as a current name owner, hence this
    // second pass.
    for (const QString &name : storeNames()) {
        QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
        hasOwner << name;
        const QDBusMessage reply = co_await bus.asyncCall(hasOwner, kBusTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toBool())
            co_return true;
    }
    co_return false;
}

} // namespace platform

#include "LogindSessionLock.h"

#include "StandardSystemBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPointer>

#include <QCoroDBusPendingCall>

#include <unistd.h>

namespace platform {
namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

QDBusConnection LogindSessionLock::standardSystemBus()
{
    return platform::standardSystemBus();
}

LogindSessionLock::LogindSessionLock(QDBusConnection bus, QObject *parent)
    : SessionLock(parent)
    , m_bus(std::move(bus))
{
}

QCoro::Task<QString> LogindSessionLock::findSession(QDBusConnection bus)
{
    // The session this process belongs to; a process started outside one (a service, a terminal
    // multiplexer) falls back to the caller's "auto" session.
    QDBusMessage byPid = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                        QStringLiteral("GetSessionByPID"));
    byPid << quint32(::getpid());
    const QDBusMessage reply = co_await bus.asyncCall(byPid, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        co_return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();

    QDBusMessage automatic = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                            QStringLiteral("GetSession"));
    automatic << QStringLiteral("auto");
    const QDBusMessage fallback = co_await bus.asyncCall(automatic, kCallTimeoutMs);
    if (fallback.type() == QDBusMessage::ReplyMessage && !fallback.arguments().isEmpty())
        co_return qvariant_cast<QDBusObjectPath>(fallback.arguments().constFirst()).path();
    co_return QString();
}

QCoro::Task<bool> LogindSessionLock::start()
{
    if (!m_bus.isConnected())
        co_return false;
    // The object may be gone by the time the session manager answers.
    QPointer<LogindSessionLock> self(this);
    const QString path = co_await findSession(m_bus);
    if (!self || path.isEmpty())
        co_return false;
    // Only the session manager may speak for the session: the sender is part of the match.
    const bool lock = m_bus.connect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(onLock()));
    const bool unlock = m_bus.connect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    if (!lock || !unlock)
        co_return false;
    m_sessionPath = path;
    co_return true;
}

void LogindSessionLock::onLock()
{
    emit lockedChanged(true);
}

void LogindSessionLock::onUnlock()
{
    emit lockedChanged(false);
}

} // namespace platform

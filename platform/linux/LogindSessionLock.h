#pragma once

#include "SessionLock.h"

#include <QDBusConnection>
#include <QString>

namespace platform {

// The session's Lock and Unlock signals from systemd-logind (org.freedesktop.login1 on the system
// bus). The program always talks to the system bus at its standard socket, never at an address
// taken from the environment; tests hand in a connection of their own.
class LogindSessionLock : public SessionLock {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;

    // The system bus at its standard path.
    static QDBusConnection standardSystemBus();

    explicit LogindSessionLock(QDBusConnection bus = standardSystemBus(), QObject *parent = nullptr);

    QCoro::Task<bool> start() override;
    // The session object listened to; empty before start() found it.
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void onLock();
    void onUnlock();

private:
    // Static, and the connection by value: it must not touch the object while it waits.
    static QCoro::Task<QString> findSession(QDBusConnection bus);

    QDBusConnection m_bus;
    QString m_sessionPath;
};

} // namespace platform

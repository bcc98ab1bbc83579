#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the system type for one test, with an allow-all policy: a place for a test
// polkit authority that never touches the machine's own system bus, or for stand-ins of desktop
// services that must not meet the session bus's own (any bus serves a client handed its connection).
class PrivateSystemBus {
public:
    // The daemon listens on socketPath (the standard path inside a private mount namespace) or, when
    // empty, on a socket in a temporary folder of its own. False (with why in *error) when it did not
    // come up.
    bool start(const QString &socketPath = {}, QString *error = nullptr);
    void stop();
    ~PrivateSystemBus();

    // "unix:path=…"
    QString address() const { return m_address; }
    // This test's connection to the bus, made on first use.
    QDBusConnection connection();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
};

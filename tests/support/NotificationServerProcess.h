#pragma once

#include "JsonLinesProcess.h"

// A notification daemon for one test (tests/support/notification_server.py on the session bus): owns
// org.freedesktop.Notifications until stopped and reports every call made to it.
class NotificationServerProcess {
public:
    // Starts the server with these options (see its --help) and waits until it owns the name.
    // Returns false (with its output in *error) when it did not come up.
    bool start(const QStringList &options = {}, QString *error = nullptr);
    // Ends the server and waits until the name is free again.
    void stop();
    ~NotificationServerProcess();

    // The calls received so far, in order; each has "method", and Notify also "signature" and "args".
    QList<QJsonObject> calls() { return m_server.records(); }
    QList<QJsonObject> calls(const QString &method) { return m_server.records(method); }
    int count(const QString &method) { return int(calls(method).size()); }

private:
    JsonLinesProcess m_server;
};

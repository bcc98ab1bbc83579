#pragma once

#include "JsonLinesProcess.h"

// A polkit authority for one test (tests/support/polkit_authority.py): owns
// org.freedesktop.PolicyKit1 on the bus it is given until stopped, and reports every call made to it.
class PolkitAuthorityProcess {
public:
    // Starts the authority on the bus at busAddress, answering the calls with these answers in turn
    // (see the script's --help), and waits until it owns the name. False (with its output in *error)
    // when it did not come up.
    bool start(const QString &busAddress, const QStringList &answers, QString *error = nullptr);
    void stop() { m_script.stop(); }

    // The calls received so far with this "method", in order.
    QList<QJsonObject> calls(const QString &method) { return m_script.records(method); }

private:
    JsonLinesProcess m_script;
};

#pragma once

#include "models/OrvaneServer.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QSettings;

// The only owner of what the app keeps on the device between runs. Backed by QSettings
// (organization "Orvane", application "Orvane Zavudo", native format), so an administrator can
// pre-seed "last_server" and "known_servers". QSettings keeps the values in memory and writes the
// file atomically from the event loop, so none of these calls waits on the disk; only the secret
// store, a separate service, is waited for.
class PrefsService {
public:
    static std::optional<OrvaneServer> loadLastServer();
    // Also moves the record to the end of the known list.
    static void saveLastServer(const OrvaneServer &server);
    static void clearLastServer();

    static QList<OrvaneServer> loadKnownServers();
    static void addKnownServer(const OrvaneServer &server);
    // Removes every port of that host.
    static void removeKnownServer(const QString &host);

    static bool loadAppLock();
    static void saveAppLock(bool enabled);

    // A page session id is a credential: it is kept in the system's secret store, and in the
    // preferences file only on a system that has no secret store at all. When the store refuses,
    // fails or does not answer, the id is not kept (one log line says so, without the id). An id
    // found in the file moves into the store once one answers.
    static QCoro::Task<std::optional<QString>> loadSessionId(QString host);
    // An empty id changes nothing.
    static QCoro::Task<> saveSessionId(QString host, QString sessionId);
    static QCoro::Task<> clearSessionId(QString host);

    static std::optional<QString> loadDownloadsJson();
    static void saveDownloadsJson(const QString &json);

    // The user's answer to "may this appliance use the microphone", by the appliance's origin as a
    // browser writes it ("http://edge.lan:1337"); nothing when never answered or forgotten.
    static std::optional<bool> loadMicrophoneAccess(const QString &origin);
    static void saveMicrophoneAccess(const QString &origin, bool allowed);
    static void clearMicrophoneAccess(const QString &origin);

    // True once after the flag was set; the key is removed when it was true.
    static bool consumeAutoplayMusic();

    // Writes pending changes now; returns false with the store's error when that fails.
    static bool flush(QString *error = nullptr);
    // Drops the process-wide store so the next call opens it again (tests point QSettings elsewhere).
    static void reopen();

    static QString sessionKey(const QString &host);

private:
    static QSettings &store();
};

/*
 * Keeps the app's settings between runs in one process-wide QSettings, opened on first use and
 * reached through store() by every call. Server records are stored as JSON texts: one for the last
 * server and a list for known ones, and records that fail to parse are skipped on load. Page
 * session ids go to the platform secret store when one exists, and into the settings file only
 * when none does. Microphone answers live in one compact JSON object keyed by origin.
 */
#include "PrefsService.h"

#include "Platform.h"
#include "services/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <memory>

namespace {
const QString kLastServer = QStringLiteral("last_server");
const QString kKnownServers = QStringLiteral("known_servers");
const QString kAppLock = QStringLiteral("app_lock_enabled");
// Joined with the host by sessionKey(): host "edge.lan" gives "ov_session_id::edge.lan", which
// serves as both the settings key and the secret-store key.
const QString kSessionPrefix = QStringLiteral("ov_session_id::");
const QString kDownloads = QStringLiteral("downloaded_tracks");
const QString kAutoplay = QStringLiteral("ov_autoplay_music");
// One JSON object, origin -> true (allowed) or false (refused).
const QString kMicrophone = QStringLiteral("microphone_access");
// An origin is a scheme, a host name and a port; anything longer was not written by us.
constexpr qsizetype kOriginLimitChars = 300;

// A function-local static, so the store is made on first use rather than at load time; reopen()
// empties this slot.
std::unique_ptr<QSettings> &storeSlot()
{
    static std::unique_ptr<QSettings> settings;
    return settings;
}

// An invalid QVariant means the key is absent, which is told apart from a stored empty text.
std::optional<QString> optionalText(QSettings &store, const QString &key)
{
    const QVariant value = store.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}
} // namespace

// Callers call store() again for every access instead of holding the reference, so a reopen() in
// between, even across a co_await, never leaves them on a deleted object.
QSettings &PrefsService::store()
{
    auto &slot = storeSlot();
    if (!slot)
        slot = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvane"),
                                           QStringLiteral("Orvane Zavudo"));
    return *slot;
}

void PrefsService::reopen()
{
    storeSlot().reset();
}

// sync() writes pending changes; any failing status other than AccessError is reported as a
// damaged file.
bool PrefsService::flush(QString *error)
{
    store().sync();
    if (store().status() == QSettings::NoError)
        return true;
    if (error)
        *error = store().status() == QSettings::AccessError ? QStringLiteral("cannot write the preferences file")
                                                            : QStringLiteral("the preferences file is damaged");
    return false;
}

QString PrefsService::sessionKey(const QString &host)
{
    return kSessionPrefix + host;
}

std::optional<OrvaneServer> PrefsService::loadLastServer()
{
    const auto text = optionalText(store(), kLastServer);
    if (!text)
        return std::nullopt;
    return OrvaneServer::fromJsonText(*text);
}

void PrefsService::saveLastServer(const OrvaneServer &server)
{
    store().setValue(kLastServer, server.toJsonText());
    addKnownServer(server);
}

void PrefsService::clearLastServer()
{
    store().remove(kLastServer);
}

QList<OrvaneServer> PrefsService::loadKnownServers()
{
    QList<OrvaneServer> servers;
    const QStringList stored = store().value(kKnownServers).toStringList();
    for (const QString &text : stored) {
        if (auto server = OrvaneServer::fromJsonText(text))
            servers.append(*server);
    }
    return servers;
}

// Drops every stored entry with the same id and every entry that fails to parse, then appends the
// new record last: saving A into [A, B] gives [B, A].
void PrefsService::addKnownServer(const OrvaneServer &server)
{
    const QStringList stored = store().value(kKnownServers).toStringList();
    QStringList kept;
    for (const QString &text : stored) {
        const auto other = OrvaneServer::fromJsonText(text);
        if (other && other->id() != server.id())
            kept.append(text);
    }
    kept.append(server.toJsonText());
    store().setValue(kKnownServers, kept);
}

// Matches by host alone, so every port goes; unlike addKnownServer, entries that fail to parse are
// kept.
void PrefsService::removeKnownServer(const QString &host)
{
    const QStringList stored = store().value(kKnownServers).toStringList();
    QStringList kept;
    for (const QString &text : stored) {
        const auto other = OrvaneServer::fromJsonText(text);
        if (!other || other->host() != host)
            kept.append(text);
    }
    store().setValue(kKnownServers, kept);
}

bool PrefsService::loadAppLock()
{
    return store().value(kAppLock, false).toBool();
}

void PrefsService::saveAppLock(bool enabled)
{
    store().setValue(kAppLock, enabled);
}

// Without a secret store only the file is read; with one, a value the store holds wins over any
// copy in the file.
QCoro::Task<std::optional<QString>> PrefsService::loadSessionId(QString host)
{
    const QString key = sessionKey(host);
    platform::SecretStore *secrets = platform::secretStore();
    if (!secrets)
        co_return optionalText(store(), key);
    const platform::SecretRead read = co_await secrets->read(key);
    if (read.status == platform::SecretStatus::Done && read.value)
        co_return read.value;
    // Kept in the file from a time without a secret store, or while this one could not be asked.
    const auto plain = optionalText(store(), key);
    // Moved only when the read answered Done, meaning the store works but had nothing; after a
    // failed read the file copy is returned and left in place. It leaves the file only once the
    // write succeeded.
    if (plain && read.status == platform::SecretStatus::Done) {
        // A store exists now: move it where it belongs.
        if (co_await secrets->write(key, *plain) == platform::SecretStatus::Done)
            store().remove(key);
    }
    co_return plain;
}

QCoro::Task<> PrefsService::saveSessionId(QString host, QString sessionId)
{
    if (sessionId.isEmpty())
        co_return;
    const QString key = sessionKey(host);
    platform::SecretStore *secrets = platform::secretStore();
    // With no store at all the status is NoStore, which selects the file branch below.
    const platform::SecretStatus status =
        secrets ? co_await secrets->write(key, sessionId) : platform::SecretStatus::NoStore;
    switch (status) {
    case platform::SecretStatus::Done:
        // Drops any copy left in the file, so the id lives in one place only.
        store().remove(key);
        break;
    case platform::SecretStatus::NoStore:
        // Only a system without any secret store keeps the id in the preferences file.
        store().setValue(key, sessionId);
        break;
    case platform::SecretStatus::Failed:
        // Refused, failed or too slow: never written in the clear. The page signs in again next time.
        applog::line(QStringLiteral("PrefsService: the page session for %1 is not remembered this time: %2")
                         .arg(host, QLatin1String(platform::toString(status))));
        break;
    }
}

// The file copy goes before the await, so it is removed even when the store never answers.
QCoro::Task<> PrefsService::clearSessionId(QString host)
{
    const QString key = sessionKey(host);
    store().remove(key);
    if (platform::SecretStore *secrets = platform::secretStore())
        co_await secrets->remove(key);
}

std::optional<QString> PrefsService::loadDownloadsJson()
{
    return optionalText(store(), kDownloads);
}

void PrefsService::saveDownloadsJson(const QString &json)
{
    store().setValue(kDownloads, json);
}

namespace {
// The stored answers, checked on the way in: only short origin texts with a true or false answer.
QJsonObject microphoneAnswers(QSettings &store)
{
    // A missing key, bad JSON or a non-object all give an empty object here, so every origin then
    // reads as never answered.
    const QJsonDocument document = QJsonDocument::fromJson(store.value(kMicrophone).toString().toUtf8());
    QJsonObject answers;
    const QJsonObject stored = document.object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.value().isBool() && !it.key().isEmpty() && it.key().size() <= kOriginLimitChars)
            answers.insert(it.key(), it.value());
    }
    return answers;
}

void saveMicrophoneAnswers(QSettings &store, const QJsonObject &answers)
{
    // Forgetting the last answer removes the key rather than storing an empty object.
    if (answers.isEmpty())
        store.remove(kMicrophone);
    else
        store.setValue(kMicrophone, QString::fromUtf8(QJsonDocument(answers).toJson(QJsonDocument::Compact)));
}
} // namespace

std::optional<bool> PrefsService::loadMicrophoneAccess(const QString &origin)
{
    const QJsonValue answer = microphoneAnswers(store()).value(origin);
    if (!answer.isBool())
        return std::nullopt;
    return answer.toBool();
}

void PrefsService::saveMicrophoneAccess(const QString &origin, bool allowed)
{
    // Origins the loader would filter out are never written, so a saved answer always reads back.
    if (origin.isEmpty() || origin.size() > kOriginLimitChars)
        return;
    QJsonObject answers = microphoneAnswers(store());
    answers.insert(origin, allowed);
    saveMicrophoneAnswers(store(), answers);
}

void PrefsService::clearMicrophoneAccess(const QString &origin)
{
    QJsonObject answers = microphoneAnswers(store());
    answers.remove(origin);
    saveMicrophoneAnswers(store(), answers);
}

bool PrefsService::consumeAutoplayMusic()
{
    // A stored false stays in place; only a true flag is removed, so the next call returns false.
    if (!store().value(kAutoplay, false).toBool())
        return false;
    store().remove(kAutoplay);
    return true;
}

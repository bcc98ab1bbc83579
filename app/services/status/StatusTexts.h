#pragma once

#include "models/OrvaneServer.h"
#include "services/json/OrderedJson.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The status screen's numbers and texts, derived from what the appliance sent. Every member is optional
// and read defensively: one of another kind than expected counts as absent. Texts from the appliance
// (names, uptime, states) are cut to kMaxTextLength; the screen shows them as plain text.
namespace statustexts {

inline constexpr int kMaxTextLength = 200;
inline constexpr int kMaxTempChips = 4;
inline constexpr int kMinHistoryForChart = 4;

// A member of the statistics as a real; 0 when there are none, or it is missing, null or not a number.
double pct(const std::optional<ojson::Value> &stats, QStringView member);
// A series of the statistics' "history", each element a real (elements that are not numbers are left
// out); empty when anything on the way is missing.
QList<double> history(const std::optional<ojson::Value> &stats, QStringView series);
// The time since startedAt (seconds since the Unix epoch) at nowMs: "59s", "1m", "2h 2m", "-4s"; empty
// when there is no start time.
QString elapsed(std::optional<double> startedAt, qint64 nowMs);

enum class Level { Normal, Warning, Critical };
// The gauge colour's meaning: warning from 70, critical from 90 (of the unrounded value).
Level gaugeLevel(double percent);
// "{n}%", halves away from zero.
QString percentText(double percent);
// How much of the bar is filled: percent / 100 within 0…1.
double barFraction(double percent);

// A value "as the appliance sent it": a number in its shortest form, a text as it is, true or false;
// empty for null. Cut to kMaxTextLength.
QString asSent(const ojson::Value &value);
// "{used} / {total} GB" when used is present and not null; "{used} GB" when the total is missing.
std::optional<QString> detailLine(const std::optional<ojson::Value> &stats, QStringView used, QStringView total);
// "up {uptime}" when the statistics carry an uptime that is not null.
std::optional<QString> uptimeText(const std::optional<ojson::Value> &stats);

// The temperature chips, in order: "GPU {t}°C", "{w} W", then the first four sensors as sent.
QStringList temperatureChips(const std::optional<ojson::Value> &stats);

enum class ServiceState { Started, Starting, Failed, Other };
struct ServiceRow {
    QString name; // the display name, or the key
    QString state; // as sent, empty when missing
    ServiceState level = ServiceState::Other;
};
// The services in the order sent, without "openwebui"; an entry that is not an object has no state.
QList<ServiceRow> services(const ojson::Object &services);

struct JobRow {
    QString title; // "{TYPE} — {who}"
    QString elapsed;
};
QList<JobRow> jobs(const ojson::Array &jobs, qint64 nowMs);
// "ACTIVE GENERATIONS", or with the count: "ACTIVE GENERATIONS (3)".
QString jobsHeading(qsizetype count);
// One name per user: the display name when it is a non-empty text, else the username, else "?".
QStringList onlineNames(const ojson::Array &users);

// "{host}:{port}", with " (secure gateway)" when the port is not 80.
QString connectionText(const OrvaneServer &server);
struct PushRow {
    QString value;
    bool good = false;
};
// "configured — {devices} device(s)" only when "configured" is the boolean true.
PushRow pushRow(const ojson::Value &push);

} // namespace statustexts

/*
 * Turns the appliance's statistics, services, jobs, users and push health into the status screen's
 * numbers and display texts. Each function stands alone and depends only on its arguments. The
 * helpers read members defensively: statsMember gives null when there are no statistics. Texts
 * from the appliance pass through bounded before they reach the screen. asSent is the shared
 * formatter that detailLine, uptimeText and pushRow use for values shown as the appliance sent
 * them.
 */
#include "StatusTexts.h"

#include "services/NumberText.h"

#include <cmath>

namespace statustexts {

namespace {

// Keeps only the first kMaxTextLength characters, so a 250-character name becomes its first 200.
QString bounded(const QString &text)
{
    return text.size() > kMaxTextLength ? text.left(kMaxTextLength) : text;
}

const ojson::Value *statsMember(const std::optional<ojson::Value> &stats, QStringView member)
{
    return stats ? stats->member(member) : nullptr;
}

// Texts of a member, null and other kinds absent.
std::optional<QString> textOf(const ojson::Value &object, QStringView member)
{
    const std::optional<QString> text = object.text(member);
    return text ? std::optional<QString>(bounded(*text)) : std::nullopt;
}

QString degrees(double celsius)
{
    return numbertext::fixed(celsius, 0) + QStringLiteral("°C");
}

} // namespace

double pct(const std::optional<ojson::Value> &stats, QStringView member)
{
    // value_or(0.0) makes a missing, null or non-number member read as 0, so the gauge shows 0%
    // rather than nothing.
    return stats ? stats->number(member).value_or(0.0) : 0.0;
}

QList<double> history(const std::optional<ojson::Value> &stats, QStringView series)
{
    const ojson::Value *all = statsMember(stats, u"history");
    // If either step is missing (no "history" object, or no array under series), values stays null
    // and the result is empty.
    const ojson::Array *values = all ? all->array(series) : nullptr;
    QList<double> out;
    if (!values)
        return out;
    out.reserve(values->size());
    for (const ojson::Value &value : *values) {
        // Non-numbers are skipped rather than replaced by zeros, so [1, "x", 3] gives [1, 3], a
        // shorter series.
        if (const std::optional<double> number = value.toNumber())
            out.append(*number);
    }
    return out;
}

QString elapsed(std::optional<double> startedAt, qint64 nowMs)
{
    if (!startedAt)
        return {};
    // A start time in the future gives a negative x, which falls into the seconds branch as "-4s".
    // A NaN start time gives an empty text.
    const double x = double(nowMs) / 1000.0 - *startedAt;
    if (std::isnan(x))
        return {};
    // The test is on the unrounded value, so 59.6 s is still in this branch and shows "60s".
    if (x < 60)
        return QStringLiteral("%1s").arg(numbertext::roundHalfAway(x));
    // 7320 s gives 2 hours and fmod 120 / 60 = 2 minutes: "2h 2m". The hours are clamped to at
    // most INT64_MAX / 2.
    if (x >= 3600) {
        const std::int64_t hours = numbertext::clampToInteger(x / 3600, 0, INT64_MAX / 2);
        const std::int64_t minutes = numbertext::clampToInteger(std::fmod(x, 3600) / 60, 0, 59);
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    }
    // For 60 ≤ x < 3600 only minutes are shown, clamped into 0…59 so that 3599 s stays "59m".
    return QStringLiteral("%1m").arg(numbertext::clampToInteger(x / 60, 0, 59));
}

// The thresholds use the raw value, so 89.6 is Warning even though percentText shows it as "90%".
Level gaugeLevel(double percent)
{
    if (percent >= 90)
        return Level::Critical;
    if (percent >= 70)
        return Level::Warning;
    return Level::Normal;
}

QString percentText(double percent)
{
    return QStringLiteral("%1%").arg(numbertext::roundHalfAway(percent));
}

double barFraction(double percent)
{
    // std::clamp would pass NaN through unchanged, so NaN is mapped to an empty bar first.
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

QString asSent(const ojson::Value &value)
{
    switch (value.kind()) {
    case ojson::Value::Kind::Null: return {};
    // The switch on kind ensures each accessor dereferenced here holds a value.
    case ojson::Value::Kind::Bool: return *value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ojson::Value::Kind::Number: {
        QString text = numbertext::shortest(*value.toNumber());
        // A real reads as one, as sent ("64.0"); an integer as an integer.
        if (!value.isInteger() && !text.contains(u'.'))
            text += QStringLiteral(".0");
        return text;
    }
    case ojson::Value::Kind::String: return bounded(*value.toText());
    case ojson::Value::Kind::Array:
    // Arrays and objects are written back out with ojson::write, then cut to length like any other
    // text.
    case ojson::Value::Kind::Object: return bounded(QString::fromUtf8(ojson::write(value)));
    }
    return {};
}

std::optional<QString> detailLine(const std::optional<ojson::Value> &stats, QStringView used, QStringView total)
{
    const ojson::Value *usedValue = statsMember(stats, used);
    // A missing or null used value hides the whole line, whatever the total holds.
    if (!usedValue || usedValue->isNull())
        return std::nullopt;
    const ojson::Value *totalValue = statsMember(stats, total);
    if (!totalValue || totalValue->isNull())
        return QStringLiteral("%1 GB").arg(asSent(*usedValue));
    return QStringLiteral("%1 / %2 GB").arg(asSent(*usedValue), asSent(*totalValue));
}

std::optional<QString> uptimeText(const std::optional<ojson::Value> &stats)
{
    const ojson::Value *uptime = statsMember(stats, u"uptime");
    if (!uptime || uptime->isNull())
        return std::nullopt;
    return QStringLiteral("up %1").arg(asSent(*uptime));
}

QStringList temperatureChips(const std::optional<ojson::Value> &stats)
{
    QStringList chips;
    if (!stats)
        return chips;
    // Each chip appears only when its member is a number. Power arrives in milliwatts, so 45300
    // shows as "45.3 W".
    if (const std::optional<double> gpu = stats->number(u"gpu_temp_c"))
        chips << QStringLiteral("GPU ") + degrees(*gpu);
    if (const std::optional<double> milliwatts = stats->number(u"gpu_power_mw"))
        chips << numbertext::fixed(*milliwatts / 1000.0, 1) + QStringLiteral(" W");
    if (const ojson::Object *sensors = stats->object(u"temps_c")) {
        // Only numeric sensors count toward kMaxTempChips, so a sensor that is not a number does
        // not use up one of the four places.
        int shown = 0;
        for (const ojson::Member &sensor : *sensors) {
            if (shown == kMaxTempChips)
                break;
            if (const std::optional<double> celsius = sensor.second.toNumber()) {
                chips << bounded(sensor.first) + u' ' + degrees(*celsius);
                ++shown;
            }
        }
    }
    return chips;
}

QList<ServiceRow> services(const ojson::Object &services)
{
    // These known keys get display names; any other key is shown as its bounded key.
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("acestep"), QStringLiteral("Music Composer")},
        {QStringLiteral("sd"), QStringLiteral("Image Generation")},
        {QStringLiteral("tts"), QStringLiteral("AI Voice")},
        {QStringLiteral("comfyui"), QStringLiteral("Media Creator")},
    };
    QList<ServiceRow> rows;
    for (const ojson::Member &entry : services) {
        if (entry.first == QLatin1String("openwebui"))
            continue;
        ServiceRow row;
        row.name = bounded(entry.first);
        for (const auto &[key, name] : names) {
            if (key == entry.first)
                row.name = name;
        }
        // A missing or non-text state leaves the state empty. Any state other than the three
        // matched below keeps level Other.
        row.state = textOf(entry.second, u"state").value_or(QString());
        if (row.state == QLatin1String("started"))
            row.level = ServiceState::Started;
        else if (row.state == QLatin1String("starting"))
            row.level = ServiceState::Starting;
        else if (row.state == QLatin1String("failed"))
            row.level = ServiceState::Failed;
        rows.append(row);
    }
    return rows;
}

QList<JobRow> jobs(const ojson::Array &jobs, qint64 nowMs)
{
    QList<JobRow> rows;
    for (const ojson::Value &job : jobs) {
        // Elements that are not objects produce no row, so there can be fewer rows than jobs.
        if (!job.isObject())
            continue;
        // A missing type falls back to "job", which is upper-cased to "JOB".
        const QString type = textOf(job, u"type").value_or(QStringLiteral("job")).toUpper();
        // display_name is used even when it is empty, unlike in onlineNames. {"username":"ann"}
        // with no display name gives "JOB — ann".
        const QString who = textOf(job, u"display_name").value_or(textOf(job, u"username").value_or(QString()));
        rows.append({type + QStringLiteral(" — ") + who, elapsed(job.number(u"started_at"), nowMs)});
    }
    return rows;
}

QString jobsHeading(qsizetype count)
{
    return count == 0 ? QStringLiteral("ACTIVE GENERATIONS") : QStringLiteral("ACTIVE GENERATIONS (%1)").arg(count);
}

QStringList onlineNames(const ojson::Array &users)
{
    QStringList names;
    for (const ojson::Value &user : users) {
        const std::optional<QString> display = user.isObject() ? textOf(user, u"display_name") : std::nullopt;
        const std::optional<QString> username = user.isObject() ? textOf(user, u"username") : std::nullopt;
        // An empty display name falls back to the username. A user that is not an object, or has
        // neither text, shows "?", so every element yields exactly one name.
        if (display && !display->isEmpty())
            names << *display;
        else if (username)
            names << *username;
        else
            names << QStringLiteral("?");
    }
    return names;
}

QString connectionText(const OrvaneServer &server)
{
    // The host is bounded; the port is appended as a number.
    QString text = QStringLiteral("%1:%2").arg(bounded(server.host())).arg(server.port());
    if (server.port() != 80)
        text += QStringLiteral(" (secure gateway)");
    return text;
}

PushRow pushRow(const ojson::Value &push)
{
    // Only the boolean true counts; the text "true", the number 1 or a missing member all read as
    // not configured.
    if (push.boolean(u"configured") != std::optional<bool>(true))
        return {QStringLiteral("not configured on this box"), false};
    const ojson::Value *devices = push.member(u"devices");
    // devices is shown as sent (the number 3 gives "3"); a missing or null value reads "0".
    const QString count = devices && !devices->isNull() ? asSent(*devices) : QStringLiteral("0");
    return {QStringLiteral("configured — %1 device(s)").arg(count), true};
}

} // namespace statustexts

/*
 * Checks the statustexts helpers that turn parsed status replies into display strings: elapsed
 * times, gauge percents and levels, detail and uptime lines, temperature chips, job and user rows,
 * service rows, and connection and push lines. Most inputs mix null, wrongly typed and missing
 * members, and the tests expect each to be treated as absent rather than fail. Times are computed
 * against the fixed kNowMs, so no result depends on the real clock.
 */
#include "services/status/StatusTexts.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace statustexts;

namespace {

// Stops the whole run with qFatal on a malformed literal, so a typo in test JSON cannot pass as a
// tested missing input.
std::optional<ojson::Value> json(const char *text)
{
    std::optional<ojson::Value> value = ojson::parse(QByteArray(text));
    if (!value)
        qFatal("bad test JSON: %s", text);
    return value;
}

// The clock at 1 700 000 000 s since the epoch.
constexpr qint64 kNowMs = 1'700'000'000'000;

} // namespace

class TestStatusTexts : public QObject {
    Q_OBJECT
private slots:
    void elapsedTime_data();
    void elapsedTime();
    void percentsAndHistory();
    void gauges_data();
    void gauges();
    void detailsAndUptimeAsSent_data();
    void detailsAndUptimeAsSent();
    void temperatureChips_data();
    void temperatureChips();
    void jobsAndUsers();
    void servicesInTheOrderSent();
    void diagnostics();
};

// Seconds are rounded half away from zero; from 60 s whole minutes are shown, truncated (3599 s is
// 59.98 min, shown "59m"); from 3600 s hours and minutes (7322 s is 2h 2m). 59.6 s shows "60s",
// not "1m", and a start after now shows a negative count.
void TestStatusTexts::elapsedTime_data()
{
    QTest::addColumn<std::optional<double>>("ago"); // seconds before now; nothing: no start time
    QTest::addColumn<QString>("text");
    QTest::newRow("59.6 s rounds up") << std::optional<double>(59.6) << "60s";
    QTest::newRow("2.5 s: halves away from zero") << std::optional<double>(2.5) << "3s";
    QTest::newRow("a minute") << std::optional<double>(60) << "1m";
    QTest::newRow("just under an hour") << std::optional<double>(3599) << "59m";
    QTest::newRow("an hour") << std::optional<double>(3600) << "1h 0m";
    QTest::newRow("two hours two minutes") << std::optional<double>(7322) << "2h 2m";
    QTest::newRow("4 s ahead of the clock") << std::optional<double>(-4) << "-4s";
    QTest::newRow("no start time") << std::optional<double>() << "";
}

void TestStatusTexts::elapsedTime()
{
    QFETCH(std::optional<double>, ago);
    QFETCH(QString, text);
    // The start is in seconds since the epoch as a double, and now is in milliseconds, so now is
    // divided by 1000 before subtracting.
    const std::optional<double> start = ago ? std::optional<double>(kNowMs / 1000.0 - *ago) : std::nullopt;
    QCOMPARE(elapsed(start, kNowMs), text);
}

// Also covers pct and history; a NaN start gives the same empty string as no start at all.
void TestStatusTexts::percentsAndHistory()
{
    // Absurd start times are clamped, never undefined: far in the past, far ahead, not a number.
    QVERIFY(elapsed(-1e300, kNowMs).endsWith(u'm'));
    QVERIFY(elapsed(1e300, kNowMs).startsWith(u'-'));
    QCOMPARE(elapsed(std::numeric_limits<double>::quiet_NaN(), kNowMs), QString());

    // pct takes only JSON numbers: null, a numeric string, a missing key and a missing document
    // all give 0.0.
    const auto stats = json(R"({"cpu_percent": 42.5, "gpu_percent": null, "swap_percent": "80",
        "history": {"cpu": [1, 2.5, "x", 4], "mem": null, "gpu": {"a": 1}}})");
    QCOMPARE(pct(stats, u"cpu_percent"), 42.5);
    QCOMPARE(pct(stats, u"gpu_percent"), 0.0); // null
    QCOMPARE(pct(stats, u"swap_percent"), 0.0); // a text where a number belongs
    QCOMPARE(pct(stats, u"disk_percent"), 0.0); // missing
    QCOMPARE(pct(std::nullopt, u"cpu_percent"), 0.0);
    // history keeps only the numeric elements of an array; a null series, an object series, a
    // missing series or a missing history object all give an empty list.
    QCOMPARE(history(stats, u"cpu"), (QList<double>{1, 2.5, 4})); // what is not a number is left out
    QVERIFY(history(stats, u"mem").isEmpty());
    QVERIFY(history(stats, u"gpu").isEmpty());
    QVERIFY(history(stats, u"swap").isEmpty());
    QVERIFY(history(json(R"({"cpu_percent": 1})"), u"cpu").isEmpty());
}

// The level comes from the raw percent, not the rounded text: 69.5 shows "70%" but stays Normal,
// 89.9 shows "90%" but stays Warning; 70 and 90 start their levels. The bar is percent/100 clamped
// to 0..1, so 150 gives 1.0 and -5 gives 0.0; NaN shows "0%", Normal and an empty bar.
void TestStatusTexts::gauges_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("fraction");
    const auto normal = int(Level::Normal), warning = int(Level::Warning), critical = int(Level::Critical);
    QTest::newRow("68.5: halves away from zero") << 68.5 << "69%" << normal << 0.685;
    QTest::newRow("69.5 shows 70 but keeps the accent") << 69.5 << "70%" << normal << 0.695;
    QTest::newRow("70 is orange") << 70.0 << "70%" << warning << 0.70;
    QTest::newRow("89.9 shows 90 but stays orange") << 89.9 << "90%" << warning << 0.899;
    QTest::newRow("90 is red") << 90.0 << "90%" << critical << 0.90;
    QTest::newRow("150 fills the bar") << 150.0 << "150%" << critical << 1.0;
    QTest::newRow("negative: an empty bar") << -5.0 << "-5%" << normal << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0%" << normal << 0.0;
}

void TestStatusTexts::gauges()
{
    QFETCH(double, percent);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(double, fraction);
    QCOMPARE(percentText(percent), text);
    QCOMPARE(int(gaugeLevel(percent)), level);
    // QCOMPARE on doubles uses a fuzzy comparison, so 0.685 need not match to the last bit.
    QCOMPARE(barFraction(percent), fraction);
}

// Numbers keep the form they were sent in (16.0 keeps ".0", and 1234567 or 0.0001 never turn into
// exponents); strings, markup included, are shown as text; a null total drops the "/ total" part,
// and a null used value drops the whole line.
void TestStatusTexts::detailsAndUptimeAsSent_data()
{
    QTest::addColumn<QByteArray>("stats");
    QTest::addColumn<QString>("memory"); // "-": no detail line
    QTest::addColumn<QString>("uptime"); // "-": none shown
    QTest::newRow("as sent") << QByteArray(R"({"memory_used_gb": 12.5, "memory_total_gb": 64, "uptime": "3d 4h"})")
                             << "12.5 / 64 GB"
                             << "up 3d 4h";
    QTest::newRow("never e-notation") << QByteArray(R"({"memory_used_gb": 1234567, "memory_total_gb": 0.0001,
        "uptime": 1234567})") << "1234567 / 0.0001 GB"
                                      << "up 1234567";
    QTest::newRow("a whole real reads as sent")
        << QByteArray(R"({"memory_used_gb": 16.0, "memory_total_gb": 64})") << "16.0 / 64 GB"
        << "-";
    QTest::newRow("no total") << QByteArray(R"({"memory_used_gb": 3, "memory_total_gb": null})") << "3 GB"
                              << "-";
    QTest::newRow("used null") << QByteArray(R"({"memory_used_gb": null, "memory_total_gb": 64, "uptime": null})")
                               << "-"
                               << "-";
    QTest::newRow("markup is text") << QByteArray(R"({"memory_used_gb": "<b>1</b>", "uptime": "<i>x</i>"})")
                                    << "<b>1</b> GB"
                                    << "up <i>x</i>";
}

void TestStatusTexts::detailsAndUptimeAsSent()
{
    QFETCH(QByteArray, stats);
    QFETCH(QString, memory);
    QFETCH(QString, uptime);
    const std::optional<ojson::Value> value = ojson::parse(stats);
    QVERIFY(value);
    // "-" stands for nullopt through value_or, so the table can hold absent lines as strings.
    QCOMPARE(detailLine(value, u"memory_used_gb", u"memory_total_gb").value_or(QStringLiteral("-")), memory);
    QCOMPARE(uptimeText(value).value_or(QStringLiteral("-")), uptime);
}

// The GPU temperature rounds half away from zero (62.5 to 63, 61.5 to 62), and milliwatts become
// watts with one decimal (250 to 0.3, 750 to 0.8). At most four temps_c entries are shown, in the
// order sent; non-numbers are skipped, and an array instead of an object shows nothing.
void TestStatusTexts::temperatureChips_data()
{
    QTest::addColumn<QByteArray>("stats");
    QTest::addColumn<QStringList>("chips");
    QTest::newRow("halves away from zero")
        << QByteArray(R"({"gpu_temp_c": 62.5, "gpu_power_mw": 250})") << QStringList{"GPU 63°C", "0.3 W"};
    QTest::newRow("61.5 and 750 mW") << QByteArray(R"({"gpu_temp_c": 61.5, "gpu_power_mw": 750})")
                                     << QStringList{"GPU 62°C", "0.8 W"};
    QTest::newRow("first four sensors, in the order sent")
        << QByteArray(R"({"temps_c": {"nvme": 41.4, "cpu": 55.5, "zone": 30, "board": 38, "ambient": 24, "vrm": 49}})")
        << QStringList{"nvme 41°C", "cpu 56°C", "zone 30°C", "board 38°C"};
    QTest::newRow("a sensor that is not a number is left out")
        << QByteArray(R"({"gpu_power_mw": null, "temps_c": {"a": "hot", "b": 20}})") << QStringList{"b 20°C"};
    QTest::newRow("nothing to show") << QByteArray(R"({"temps_c": []})") << QStringList{};
}

void TestStatusTexts::temperatureChips()
{
    QFETCH(QByteArray, stats);
    QFETCH(QStringList, chips);
    QCOMPARE(statustexts::temperatureChips(ojson::parse(stats)), chips);
}

// Non-object entries are dropped, so five entries give four rows. The title is the type in upper
// case, or JOB when the type is not a string, then the display name when it is a string (even an
// empty one), else the username. started_at 1699999999.5 against now is 0.5 s, shown "1s";
// 1699996400 is 3600 s, shown "1h 0m"; no started_at gives an empty string.
void TestStatusTexts::jobsAndUsers()
{
    const auto jobsReply = json(R"({"jobs": [
        {"type": "music", "display_name": "Mira", "username": "mira", "started_at": 1699999999.5},
        {"type": null, "display_name": "", "username": "demo", "started_at": 1699996400},
        {"display_name": null, "username": "x"},
        {"type": 7, "display_name": 3, "username": null},
        "not a job"]})");
    const QList<JobRow> rows = jobs(*jobsReply->array(u"jobs"), kNowMs);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].title, QStringLiteral("MUSIC — Mira"));
    QCOMPARE(rows[0].elapsed, QStringLiteral("1s")); // 0.5 s: halves away from zero
    QCOMPARE(rows[1].title, QStringLiteral("JOB — ")); // an empty display name still wins
    QCOMPARE(rows[1].elapsed, QStringLiteral("1h 0m"));
    QCOMPARE(rows[2].title, QStringLiteral("JOB — x"));
    QCOMPARE(rows[2].elapsed, QString());
    QCOMPARE(rows[3].title, QStringLiteral("JOB — ")); // members of the wrong kind count as absent
    QCOMPARE(jobsHeading(0), QStringLiteral("ACTIVE GENERATIONS"));
    QCOMPARE(jobsHeading(4), QStringLiteral("ACTIVE GENERATIONS (4)"));

    // Unlike job titles, an empty display name falls back to the username here; an entry with
    // neither, or one that is not an object, shows "?", and markup stays text.
    const auto users = json(R"({"users": [{"display_name": "", "username": "demo"}, {"display_name": "Mira"},
        {"display_name": null, "username": null}, 5, {"username": "<b>x</b>"}]})");
    QCOMPARE(onlineNames(*users->array(u"users")), (QStringList{"demo", "Mira", "?", "?", "<b>x</b>"}));

    // Names from the appliance are bounded.
    const QString longName(5000, u'n');
    const auto longJob = ojson::parse(QStringLiteral(R"([{"username": "%1"}])").arg(longName).toUtf8());
    QCOMPARE(jobs(*longJob->toArray(), kNowMs).value(0).title.size(), qsizetype(6 + kMaxTextLength));
}

// Known keys get display names, other keys keep their key, and rows follow the order sent. One key
// is never listed, so a reply holding only that key gives an empty list. A missing state or a
// non-object entry gives an empty state, and unknown or missing states are Other.
void TestStatusTexts::servicesInTheOrderSent()
{
    const auto services = json(R"({"tts": {"state": "started"}, "openwebui": {"state": "started"},
        "whisper": {"state": "stopped"}, "acestep": {"state": "starting"}, "sd": {"state": "failed"},
        "comfyui": {}, "odd": "not an object"})");
    const QList<ServiceRow> rows = statustexts::services(*services->toObject());
    QStringList names, states;
    QList<ServiceState> levels;
    for (const ServiceRow &row : rows) {
        names << row.name;
        states << row.state;
        levels << row.level;
    }
    QCOMPARE(names, (QStringList{"AI Voice", "whisper", "Music Composer", "Image Generation", "Media Creator", "odd"}));
    QCOMPARE(states, (QStringList{"started", "stopped", "starting", "failed", "", ""}));
    QCOMPARE(levels,
             (QList<ServiceState>{ServiceState::Started, ServiceState::Other, ServiceState::Starting,
                                  ServiceState::Failed, ServiceState::Other, ServiceState::Other}));
    QVERIFY(statustexts::services(*json(R"({"openwebui": {"state": "started"}})")->toObject()).isEmpty());
}

// Port 8443 adds the secure gateway note and port 80 does not; the server's name is not shown.
void TestStatusTexts::diagnostics()
{
    QCOMPARE(connectionText(OrvaneServer(QStringLiteral("Box"), QStringLiteral("10.0.0.5"), 80)),
             QStringLiteral("10.0.0.5:80"));
    QCOMPARE(connectionText(OrvaneServer(QStringLiteral("Box"), QStringLiteral("10.0.0.5"), 8443)),
             QStringLiteral("10.0.0.5:8443 (secure gateway)"));

    struct Case {
        const char *push;
        const char *value;
        bool good;
    };
    // configured must be the JSON boolean true: the string "true" reads as not configured, and a
    // missing or null devices count reads as 0.
    const Case cases[] = {
        {R"({"configured": true, "devices": 2})", "configured — 2 device(s)", true},
        {R"({"configured": true})", "configured — 0 device(s)", true},
        {R"({"configured": true, "devices": null})", "configured — 0 device(s)", true},
        {R"({"configured": "true", "devices": 2})", "not configured on this box", false},
        {R"({"configured": false})", "not configured on this box", false},
    };
    for (const Case &c : cases) {
        const PushRow row = pushRow(*json(c.push));
        QCOMPARE(row.value, QString::fromUtf8(c.value));
        QCOMPARE(row.good, c.good);
    }
}

QTEST_GUILESS_MAIN(TestStatusTexts)
#include "test_status_texts.moc"

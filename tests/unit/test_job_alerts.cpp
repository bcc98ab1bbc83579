/*
 * Checks JobAlerts, which turns start and end events for each page kind into notifications.
 * alerts_data scripts messages as (event, page, time) steps, and alerts feeds them to onJobEvent
 * with times measured from a fixed origin, collecting each returned alert as "title|body". The
 * rows pin the rules: timed kinds such as music and image are announced only after at least 8 s,
 * lyrics and movie scripts always are, a later start restarts the timing for its kind, and each
 * kind is timed on its own. labels checks that jobLabel falls back to "Generation".
 */
#include "services/JobAlerts.h"

#include <QTest>

using namespace std::chrono_literals;

class TestJobAlerts : public QObject {
    Q_OBJECT
private slots:
    void alerts_data();
    void alerts();
    void labels_data();
    void labels();
};

// A script of messages: each step is (event, page, milliseconds after the start of the script).
struct Step {
    std::optional<QString> event;
    std::optional<QString> page;
    int atMs = 0;
};
// QList<Step> needs this declaration before it can be used as a QTest data column.
Q_DECLARE_METATYPE(QList<Step>)

void TestJobAlerts::alerts_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("expected"); // "title|body" per alert, in order

    const QString music = QStringLiteral("music");
    QTest::newRow("music after 45 s") << QList<Step>{{"start", music, 0}, {"end", music, 45000}} << "Orvane Edge Home"
                                      << QStringList{"Track ready|Your track finished generating on Orvane Edge Home."};
    // 7999 ms is one millisecond under the threshold; the next row shows that 8000 ms itself is
    // enough.
    QTest::newRow("7.9 s is too quick") << QList<Step>{{"start", music, 0}, {"end", music, 7999}} << ""
                                        << QStringList{};
    // With an empty model name, the body falls back to a fixed default name rather than ending in
    // "on .".
    QTest::newRow("8 s is announced") << QList<Step>{{"start", music, 0}, {"end", music, 8000}} << ""
                                      << QStringList{"Track ready|Your track finished generating on Orvane Edge."};
    QTest::newRow("lyrics however quickly") << QList<Step>{{"start", "lyrics", 0}, {"end", "lyrics", 2000}} << "Lab"
                                            << QStringList{"Lyrics ready|Your lyrics finished generating on Lab."};
    QTest::newRow("movie script however quickly")
        << QList<Step>{{"start", "moviescript", 0}, {"end", "moviescript", 1}} << "Lab"
        << QStringList{"Movie script ready|Your movie script finished generating on Lab."};
    // An end with no matching start has nothing to time, so no alert is given.
    QTest::newRow("end without start") << QList<Step>{{"end", music, 60000}} << "" << QStringList{};
    // The second start replaces the first, so the end at 35 s comes only 5 s after it and is too
    // quick, and the end at 90 s has no start left to match.
    QTest::newRow("two starts, one end: timed from the later")
        << QList<Step>{{"start", music, 0}, {"start", music, 30000}, {"end", music, 35000}, {"end", music, 90000}} << ""
        << QStringList{};
    // Timed from the later start at 10 s, the end at 20 s took 10 s and is announced; the end at
    // 90 s finds the start already used, so there is exactly one alert.
    QTest::newRow("two starts, one late end: one alert")
        << QList<Step>{{"start", music, 0}, {"start", music, 10000}, {"end", music, 20000}, {"end", music, 90000}} << ""
        << QStringList{"Track ready|Your track finished generating on Orvane Edge."};
    // An unknown kind gets the generic "Generation" wording.
    QTest::newRow("unknown kind after a minute")
        << QList<Step>{{"start", "karaoke", 0}, {"end", "karaoke", 60000}} << "X"
        << QStringList{"Generation ready|Your generation finished generating on X."};
    // A missing event, a missing or empty page, and an event other than start or end are all
    // ignored, so the final end has no start to match.
    QTest::newRow("other events and missing fields do nothing") << QList<Step>{{"start", std::nullopt, 0},
                                                                               {std::nullopt, music, 0},
                                                                               {"start", "", 0},
                                                                               {"pause", music, 0},
                                                                               {"end", music, 60000}}
                                                                << "" << QStringList{};
    // The image job runs from 1000 to 8500, which is 7.5 s and too quick; the music job runs from
    // 0 to 9000, which is 9 s and is announced. Each kind keeps its own start.
    QTest::newRow("kinds are separate")
        << QList<Step>{{"start", music, 0}, {"start", "image", 1000}, {"end", "image", 8500}, {"end", music, 9000}}
        << "" << QStringList{"Track ready|Your track finished generating on Orvane Edge."};
}

void TestJobAlerts::alerts()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, model);
    QFETCH(QStringList, expected);
    JobAlerts alerts(model);
    // A default time_point is the clock's epoch; only the differences between steps matter, so it
    // serves as the start of the script.
    const JobAlerts::Clock::time_point origin{};
    QStringList seen;
    for (const Step &step : steps) {
        if (const auto alert = alerts.onJobEvent(step.event, step.page, origin + std::chrono::milliseconds(step.atMs)))
            seen << alert->title + u'|' + alert->body;
    }
    QCOMPARE(seen, expected);
}

void TestJobAlerts::labels_data()
{
    // The rules around the table of pages (whose labels the alerts above show), not the table again.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("label");
    QTest::newRow("a known page") << "flux"
                                  << "Image";
    // Page names match case-sensitively, so "Music" is an unknown page.
    QTest::newRow("case matters") << "Music"
                                  << "Generation";
    QTest::newRow("unknown page") << "karaoke"
                                  << "Generation";
    QTest::newRow("empty") << ""
                           << "Generation";
    // Markup is not interpreted; it is simply an unknown page name.
    QTest::newRow("markup is just a name") << "<b>x</b>"
                                           << "Generation";
}

void TestJobAlerts::labels()
{
    QFETCH(QString, page);
    QFETCH(QString, label);
    QCOMPARE(JobAlerts::jobLabel(page), label);
}

QTEST_MAIN(TestJobAlerts)
#include "test_job_alerts.moc"

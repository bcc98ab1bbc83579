/*
 * Data-driven tests of agendadates. They cover how display() shows ISO-like texts against a given
 * today, and what iso() writes for local QDateTimes, including eventEnd across a clock change.
 * They also cover the reminder, event start and event end a new record gets from a sheet result
 * and a ManualClock's Berlin local time. Each _data function supplies rows whose columns the test
 * of the same name fetches.
 */
#include "services/ManualClock.h"
#include "services/assistant/AgendaDates.h"
#include "services/assistant/AgendaRequests.h"

#include <QTest>
#include <QTimeZone>

using namespace agendadates;

namespace {

// A zone with summer time, so rows can cross the night the clocks go forward.
const QTimeZone kBerlin("Europe/Berlin");

// The program's clock at a local time in Berlin.
qint64 berlinMs(QDate date, QTime time)
{
    return QDateTime(date, time, kBerlin).toMSecsSinceEpoch();
}

// Only values, date and time are set; every other field keeps SheetResult's defaults.
SheetResult sheet(std::optional<QDate> date, std::optional<QTime> time, QStringList values = {QStringLiteral("x")})
{
    SheetResult result;
    result.values = values;
    result.date = date;
    result.time = time;
    return result;
}

} // namespace

class TestAgendaDates : public QObject {
    Q_OBJECT
private slots:
    void display_data();
    void display();
    void isoOfLocalTimes_data();
    void isoOfLocalTimes();
    void createdTimes_data();
    void createdTimes();
};

void TestAgendaDates::display_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("shown");
    const QDate march5(2025, 3, 5);
    const QDate march6(2025, 3, 6);
    QTest::newRow("today, morning") << "2025-03-05T09:05" << march5 << "Today 9:05 AM";
    // The same instant seen from the next day loses the Today prefix and shows month/day without
    // leading zeros.
    QTest::newRow("the same on another day") << "2025-03-05T09:05" << march6 << "3/5 9:05 AM";
    // The hour after midnight reads as 12 AM, and noon as 12 PM.
    QTest::newRow("half past midnight") << "2025-12-24T00:30" << march5 << "12/24 12:30 AM";
    QTest::newRow("noon") << "2025-12-24T12:00" << march5 << "12/24 12:00 PM";
    QTest::newRow("afternoon") << "2025-12-24T13:45" << march5 << "12/24 1:45 PM";
    // A date without a time is shown at midnight.
    QTest::newRow("a date alone") << "2025-12-24" << march5 << "12/24 12:00 AM";
    QTest::newRow("a date alone, today") << "2025-03-05" << march5 << "Today 12:00 AM";
    QTest::newRow("compact") << "20250305T0905" << march5 << "Today 9:05 AM";
    QTest::newRow("compact date alone") << "20251224" << march5 << "12/24 12:00 AM";
    QTest::newRow("a space for T, seconds") << "2025-03-05 21:07:59" << march5 << "Today 9:07 PM";
    QTest::newRow("hours alone") << "2025-03-05T17" << march5 << "Today 5:00 PM";
    QTest::newRow("fraction") << "2025-03-05T09:05:30.123456" << march5 << "Today 9:05 AM";
    QTest::newRow("fraction after a comma") << "2025-03-05T09:05:30,5" << march5 << "Today 9:05 AM";
    // With a zone, the instant's UTC fields are shown.
    QTest::newRow("Z") << "2025-03-05T09:05Z" << march5 << "Today 9:05 AM";
    // The offset is subtracted to reach UTC: 09:05 at +02:00 is 07:05, and at +0530 it is 03:35.
    QTest::newRow("+02:00") << "2025-03-05T09:05+02:00" << march5 << "Today 7:05 AM";
    QTest::newRow("+0530") << "2025-03-05T09:05+0530" << march5 << "Today 3:35 AM";
    // 19:30 at -08 is 03:30 UTC on the following day, so the date changes and Today is lost.
    QTest::newRow("-08, across midnight") << "2025-03-05T19:30-08" << march5 << "3/6 3:30 AM";
    // 00:30 at +01:00 falls back to 23:30 UTC on the previous day, which is today here.
    QTest::newRow("+01:00 back a day") << "2025-03-06T00:30+01:00" << march5 << "Today 11:30 PM";
    // Fractions are dropped, not rounded, so 23:59:59.999 stays 11:59 PM.
    QTest::newRow("Z with fraction") << "2025-03-05T23:59:59.999Z" << march5 << "Today 11:59 PM";
    // Anything else is shown as it came.
    QTest::newRow("empty") << "" << march5 << "";
    QTest::newRow("garbage") << "tomorrow-ish" << march5 << "tomorrow-ish";
    // Out-of-range fields are neither clamped nor rolled over; the whole text comes back
    // unchanged.
    QTest::newRow("month 13") << "2025-13-05T09:05" << march5 << "2025-13-05T09:05";
    QTest::newRow("30 February") << "2025-02-30" << march5 << "2025-02-30";
    QTest::newRow("hour 24") << "2025-03-05T24:00" << march5 << "2025-03-05T24:00";
    QTest::newRow("minute 60") << "2025-03-05T09:60" << march5 << "2025-03-05T09:60";
    // Mixing the extended and basic forms is rejected.
    QTest::newRow("one hyphen") << "2025-0305" << march5 << "2025-0305";
    QTest::newRow("a fraction without digits") << "2025-03-05T09:05:30." << march5 << "2025-03-05T09:05:30.";
    QTest::newRow("offset out of range") << "2025-03-05T09:05+25:00" << march5 << "2025-03-05T09:05+25:00";
    QTest::newRow("trailing text") << "2025-03-05T09:05 soon" << march5 << "2025-03-05T09:05 soon";
    // A zone designator needs a time part.
    QTest::newRow("a zone on a date alone") << "2025-03-05Z" << march5 << "2025-03-05Z";
}

void TestAgendaDates::display()
{
    QFETCH(QString, text);
    QFETCH(QDate, today);
    QFETCH(QString, shown);
    QCOMPARE(agendadates::display(text, today), shown);
}

// iso() writes to the minute, with zero-padded fields and no seconds or zone.
void TestAgendaDates::isoOfLocalTimes_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QDateTime(QDate(2025, 3, 5), QTime(9, 0), kBerlin) << "2025-03-05T09:00";
    QTest::newRow("seconds dropped") << QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59), kBerlin) << "2025-03-05T23:59";
    // Uses UTC rather than Berlin, so iso() is checked in a second zone.
    QTest::newRow("year zero-filled") << QDateTime(QDate(987, 1, 2), QTime(3, 4), QTimeZone::utc())
                                      << "0987-01-02T03:04";
    // Across the change to summer time an hour later is 03:30: 02:30 does not exist that night.
    QTest::newRow("an hour after 01:30 on the night the clocks go forward")
        << eventEnd(QDateTime(QDate(2025, 3, 30), QTime(1, 30), kBerlin)) << "2025-03-30T03:30";
    QTest::newRow("an hour after 23:30") << eventEnd(QDateTime(QDate(2025, 12, 24), QTime(23, 30), kBerlin))
                                         << "2025-12-25T00:30";
}

void TestAgendaDates::isoOfLocalTimes()
{
    QFETCH(QDateTime, local);
    QFETCH(QString, text);
    QCOMPARE(iso(local), text);
}

// What a new record is sent with, from what the sheet gave and the program's clock.
void TestAgendaDates::createdTimes_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<SheetResult>("picked");
    QTest::addColumn<QString>("reminder");
    QTest::addColumn<QString>("eventStart");
    QTest::addColumn<QString>("eventEnd");
    const QDate march5(2025, 3, 5);
    const QDate christmasEve(2025, 12, 24);
    // Nothing picked: the reminder is an hour from now, and the event defaults to 09:00 to 10:00
    // today.
    QTest::newRow("nothing picked at 14:20") << berlinMs(march5, QTime(14, 20)) << sheet({}, {}) << "2025-03-05T15:20"
                                             << "2025-03-05T09:00"
                                             << "2025-03-05T10:00";
    // Seconds in now are dropped, and the hour ahead carries the reminder into the next day while
    // the event stays on today's date.
    QTest::newRow("nothing picked at 23:30: tomorrow")
        << berlinMs(march5, QTime(23, 30, 45)) << sheet({}, {}) << "2025-03-06T00:30"
        << "2025-03-05T09:00"
        << "2025-03-05T10:00";
    // A picked date takes now's time plus an hour for the reminder, landing at 00:30 on that date
    // rather than on the day after it.
    QTest::newRow("a date alone: the hour from now on that date")
        << berlinMs(march5, QTime(23, 30)) << sheet(christmasEve, {}) << "2025-12-24T00:30"
        << "2025-12-24T09:00"
        << "2025-12-24T10:00";
    // A picked time is used as given for both the reminder and the event start, even when it has
    // already passed today.
    QTest::newRow("a time alone: today") << berlinMs(march5, QTime(23, 30)) << sheet({}, QTime(8, 15))
                                         << "2025-03-05T08:15"
                                         << "2025-03-05T08:15"
                                         << "2025-03-05T09:15";
    // With both picked, the hour-long event ends past midnight on the next day.
    QTest::newRow("both picked, late") << berlinMs(march5, QTime(10, 0)) << sheet(christmasEve, QTime(23, 30))
                                       << "2025-12-24T23:30"
                                       << "2025-12-24T23:30"
                                       << "2025-12-25T00:30";
    // An hour after 01:30 on that night is 03:30, because the wall clock skips 02:30.
    QTest::newRow("the night the clocks go forward")
        << berlinMs(QDate(2025, 3, 30), QTime(1, 30)) << sheet({}, {}) << "2025-03-30T03:30"
        << "2025-03-30T09:00"
        << "2025-03-30T10:00";
}

void TestAgendaDates::createdTimes()
{
    QFETCH(qint64, nowMs);
    QFETCH(SheetResult, picked);
    QFETCH(QString, reminder);
    QFETCH(QString, eventStart);
    QFETCH(QString, eventEnd);
    // Local now comes from a ManualClock set to the row's instant in Berlin, so results do not
    // depend on the machine's clock or zone.
    ManualClock clock(nowMs, kBerlin);
    const QDateTime now = clock.localNow();
    QCOMPARE(iso(reminderAt(picked, now)), reminder);
    const QDateTime start = agendadates::eventStart(picked, now);
    QCOMPARE(iso(start), eventStart);
    // The end is computed from this start, so a wrong start shows in both columns.
    QCOMPARE(iso(agendadates::eventEnd(start)), eventEnd);
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestAgendaDates)
#include "test_agenda_dates.moc"

/*
 * Reads the appliance's ISO 8601 date texts with a small cursor parser, and writes the agenda's
 * own date texts. The helpers digits and skip move a shared position only on a match, and parse
 * chains them field by field, giving nothing at the first mismatch. display turns a parsed value
 * into a card's text. iso, dayText, reminderAt and eventStart build the local times sent for new
 * records from a picked sheet and the current time.
 */
#include "AgendaDates.h"

#include <QTimeZone>

namespace agendadates {
namespace {

// Reads the digits at `at` as one number of exactly `count` digits.
std::optional<int> digits(QStringView text, qsizetype &at, int count)
{
    // Too few characters left fails without moving at; at moves only once all count characters are
    // digits.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Left to right: "2024" builds 2, 20, 202, 2024.
        value = value * 10 + (c.unicode() - u'0');
    }
    at += count;
    return value;
}

bool skip(QStringView text, qsizetype &at, QChar c)
{
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// The offset after a time, in seconds east of UTC; 0 for "Z". Nothing when what follows is no zone.
std::optional<int> zone(QStringView text, qsizetype &at)
{
    if (skip(text, at, u'Z') || skip(text, at, u'z'))
        return 0;
    int sign = 0;
    if (skip(text, at, u'+'))
        sign = 1;
    else if (skip(text, at, u'-'))
        sign = -1;
    else
        return std::nullopt;
    const std::optional<int> hours = digits(text, at, 2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    // Minutes are optional only at the very end: "+05" gives 18000, "+05x" fails because what
    // follows the hours is not two digits, and "-05:30" gives -(5·3600 + 30·60) = -19800.
    if (at < text.size()) {
        skip(text, at, u':');
        const std::optional<int> m = digits(text, at, 2);
        if (!m || *m > 59)
            return std::nullopt;
        minutes = *m;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

} // namespace

std::optional<Parsed> parse(QStringView text)
{
    qsizetype at = 0;
    const std::optional<int> year = digits(text, at, 4);
    if (!year)
        return std::nullopt;
    // The first separator decides the form: "2024-03-05" and "20240305" pass, while "2024-0305"
    // and "202403-05" fail.
    const bool hyphens = skip(text, at, u'-');
    const std::optional<int> month = digits(text, at, 2);
    if (!month || (hyphens && !skip(text, at, u'-')))
        return std::nullopt;
    const std::optional<int> day = digits(text, at, 2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    // A date alone is midnight, with no zone applied.
    if (at == text.size())
        return Parsed{date, QTime(0, 0)};

    if (!skip(text, at, u'T') && !skip(text, at, u' '))
        return std::nullopt;
    const std::optional<int> hour = digits(text, at, 2);
    if (!hour)
        return std::nullopt;
    int minute = 0;
    int second = 0;
    int millis = 0;
    // A zone sign or the end closes the time early, so "T09" is 09:00 and "T09:30Z" has no
    // seconds; a '-' here is read as the zone, not as a separator.
    const auto atTimeEnd = [&] {
        return at == text.size() || text[at] == u'Z' || text[at] == u'z' || text[at] == u'+' || text[at] == u'-';
    };
    if (!atTimeEnd()) {
        skip(text, at, u':');
        const std::optional<int> m = digits(text, at, 2);
        if (!m)
            return std::nullopt;
        minute = *m;
        if (!atTimeEnd()) {
            skip(text, at, u':');
            const std::optional<int> s = digits(text, at, 2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (skip(text, at, u'.') || skip(text, at, u',')) {
                const qsizetype first = at;
                // Each fraction digit weighs a tenth of the one before, from 100 ms down: ".5"
                // gives 500 ms and ".123456" gives 123, because the digits past the third add 0
                // once scale reaches 0.
                int scale = 100;
                while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
                    millis += (text[at].unicode() - u'0') * scale;
                    scale /= 10;
                    ++at;
                }
                // A separator with no digits after it fails.
                if (at == first)
                    return std::nullopt;
            }
        }
    }
    // QTime rejects hour 24 and a minute or second of 60, so "24:00" fails here.
    const QTime time(*hour, minute, second, millis);
    if (!time.isValid())
        return std::nullopt;
    if (at == text.size())
        return Parsed{date, time};

    const std::optional<int> offset = zone(text, at);
    // Anything left after the zone fails the whole text.
    if (!offset || at != text.size())
        return std::nullopt;
    // The offset is in seconds east, so the UTC fields are the given ones minus it:
    // "2024-03-05T23:30-02:00" gives 01:30 on 6 March.
    const QDateTime utc = QDateTime(date, time, QTimeZone(*offset)).toUTC();
    return Parsed{utc.date(), utc.time()};
}

QString display(const QString &text, QDate today)
{
    const std::optional<Parsed> value = parse(text);
    if (!value)
        return text;
    const int hour = value->time.hour();
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    const QString clock = QStringLiteral("%1:%2 %3")
                              .arg(hour % 12 == 0 ? 12 : hour % 12)
                              .arg(value->time.minute(), 2, 10, QLatin1Char('0'))
                              .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    // For a value with a zone this compares its UTC date.
    if (value->date == today)
        return QStringLiteral("Today ") + clock;
    return QStringLiteral("%1/%2 %3").arg(value->date.month()).arg(value->date.day()).arg(clock);
}

QString dayText(QDate date)
{
    // The padding keeps years below 1000 at four digits.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString iso(const QDateTime &local)
{
    const QTime time = local.time();
    return QStringLiteral("%1T%2:%3")
        .arg(dayText(local.date()))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QDateTime reminderAt(const SheetResult &sheet, const QDateTime &now)
{
    const QDateTime inAnHour = now.addSecs(3600);
    if (!sheet.date && !sheet.time)
        return inAnHour;
    const QDate date = sheet.date.value_or(now.date());
    // A date alone takes the clock time an hour on, cut to the minute: at 23:30:40 it gives 00:30
    // on the picked date, while with nothing picked the addSecs result keeps its seconds and rolls
    // into the next day.
    const QTime time = sheet.time.value_or(QTime(inAnHour.time().hour(), inAnHour.time().minute()));
    // Built in now's time zone, so the picked fields are local wall-clock values.
    return QDateTime(date, time, now.timeZone());
}

QDateTime eventStart(const SheetResult &sheet, const QDateTime &now)
{
    return QDateTime(sheet.date.value_or(now.date()), sheet.time.value_or(QTime(9, 0)), now.timeZone());
}

QDateTime eventEnd(const QDateTime &start)
{
    return start.addSecs(3600);
}

} // namespace agendadates

#pragma once

#include "services/assistant/SheetResult.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// The date and time texts of the agenda: what its cards show, and the local times it sends.
namespace agendadates {

// A date or date-time as the appliance writes it (ISO 8601), reduced to the fields shown.
struct Parsed {
    QDate date;
    QTime time; // 00:00 for a date alone
};

// Reads a calendar date "yyyy-MM-dd" (hyphens optional), optionally followed by "T" or a space and a
// time "HH", "HH:mm" or "HH:mm:ss" (colons optional, seconds with an optional fraction after "." or
// ","), then optionally "Z" or an offset "±HH", "±HHmm" or "±HH:mm". A value with a zone is an instant:
// the fields given are its UTC fields (no conversion to local time). A field out of range (month 13,
// hour 24, 30 February) or any other text gives nothing.
std::optional<Parsed> parse(QStringView text);

// A card's text for one of those values: "Today 9:05 AM" on today's date, else "3/5 9:05 AM" (month
// and day without leading zeros, no year; the hour 1–12, AM for 0–11). A text that does not parse is
// shown as it is.
QString display(const QString &text, QDate today);

// "yyyy-MM-ddTHH:mm" of a local date and time: no seconds, no zone.
QString iso(const QDateTime &local);

// When a new reminder rings: the date and time picked. Missing both, one hour from now (so 23:30
// gives 00:30 of the next day); a time alone falls on today; a date alone at the clock time one hour
// from now.
QDateTime reminderAt(const SheetResult &sheet, const QDateTime &now);

// A new event's start: the date picked (or today) at the time picked (or 09:00). It ends an hour
// (3,600 s) later, across midnight or a change of the clocks.
QDateTime eventStart(const SheetResult &sheet, const QDateTime &now);
QDateTime eventEnd(const QDateTime &start);

// "yyyy-MM-dd" of a picked date.
QString dayText(QDate date);

} // namespace agendadates

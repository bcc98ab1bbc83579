#pragma once

#include "services/json/OrderedJson.h"

#include <QList>
#include <QString>

#include <optional>

// The agenda's records as the appliance sends them: JSON objects kept as they came, read by key when
// drawn. A member of another type than expected reads as absent, so one odd record never stops the
// rest of the screen.
namespace agenda {

enum class Kind { Event, Task, Reminder };

using Record = ojson::Object;
using Records = QList<Record>;

// "event", "task", "reminder": the word in the screen's texts.
QString kindName(Kind kind);

// The record's "id" in its text form: a text as it is, a whole number without a fraction (12, not
// 12.0), any other number in its shortest form. Nothing for a missing, empty or other id.
std::optional<QString> idOf(const Record &record);
// The record with that id in list, or -1.
qsizetype indexOf(const Records &list, const QString &id);

// A member's text; empty when it is missing, null or not a text.
QString text(const Record &record, QStringView key);
// A task is done when "completed" is a number other than 0.
bool isDone(const Record &task);
// "low", "normal", "high", "urgent" or whatever the appliance wrote; "normal" when missing or null.
QString priority(const Record &task);
// A reminder's push is off only for "push_enabled": 0.
bool pushOn(const Record &reminder);

// Sets (or adds) a member, in place.
void setMember(Record &record, const QString &key, ojson::Value value);

// Most records of one kind kept from a reply. A person's agenda holds tens or hundreds; a reply within
// its size limit could hold a million empty objects, each of which would become a card.
inline constexpr qsizetype kMaxRecords = 2000;

// The list under key of a reply: empty when missing or null; only its objects (anything else in it is
// left out), the first kMaxRecords of them. Nothing when the member is something other than a list.
std::optional<Records> listOf(const ojson::Value &reply, QStringView key);

} // namespace agenda

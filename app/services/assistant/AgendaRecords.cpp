/*
 * Reads and edits agenda records kept as ordered JSON member lists. A private lookup scans a
 * record's members in order. The readers turn a missing or wrongly typed member into a default,
 * and listOf turns a reply into record lists of bounded size.
 */
#include "AgendaRecords.h"

#include "services/NumberText.h"

namespace agenda {
namespace {

const ojson::Value *member(const Record &record, QStringView key)
{
    // A linear scan; with duplicate keys the first one wins, as in setMember.
    for (const ojson::Member &m : record) {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Event: return QStringLiteral("event");
    case Kind::Task: return QStringLiteral("task");
    case Kind::Reminder: return QStringLiteral("reminder");
    }
    return {};
}

std::optional<QString> idOf(const Record &record)
{
    const ojson::Value *id = member(record, u"id");
    if (!id)
        return std::nullopt;
    // A text id wins; an empty text is not used, and the number reading is tried next.
    if (const std::optional<QString> text = id->toText(); text && !text->isEmpty())
        return text;
    if (const std::optional<double> number = id->toNumber())
        return numbertext::shortest(*number);
    return std::nullopt;
}

qsizetype indexOf(const Records &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A record without a usable id never matches, since nullopt differs from any QString.
        if (idOf(list[i]) == id)
            return i;
    }
    return -1;
}

QString text(const Record &record, QStringView key)
{
    const ojson::Value *value = member(record, key);
    return value ? value->toText().value_or(QString()) : QString();
}

bool isDone(const Record &task)
{
    const ojson::Value *completed = member(task, u"completed");
    return completed && completed->toNumber().value_or(0) != 0;
}

QString priority(const Record &task)
{
    const ojson::Value *value = member(task, u"priority");
    const std::optional<QString> text = value ? value->toText() : std::nullopt;
    return text ? *text : QStringLiteral("normal");
}

bool pushOn(const Record &reminder)
{
    const ojson::Value *value = member(reminder, u"push_enabled");
    // A member that is not a number also leaves push on.
    return !value || value->toNumber().value_or(1) != 0;
}

void setMember(Record &record, const QString &key, ojson::Value value)
{
    for (ojson::Member &m : record) {
        if (m.first == key) {
            m.second = std::move(value);
            return;
        }
    }
    // A new key goes at the end, keeping the order of the others.
    record.append({key, std::move(value)});
}

std::optional<Records> listOf(const ojson::Value &reply, QStringView key)
{
    const ojson::Value *list = reply.member(key);
    if (!list || list->isNull())
        return Records();
    const ojson::Array *items = list->toArray();
    if (!items)
        return std::nullopt;
    Records records;
    for (const ojson::Value &item : *items) {
        // The cap counts kept objects only, so skipped non-objects do not use it up.
        if (records.size() == kMaxRecords)
            break;
        if (const ojson::Object *object = item.toObject())
            records.append(*object);
    }
    return records;
}

} // namespace agenda

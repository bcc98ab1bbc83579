/*
 * Builds the agenda's request paths and JSON bodies from a filled sheet. The bodies take the
 * sheet's first value as the title and its second as the notes or the location. Their dates come
 * from agendadates as local times without a zone.
 */
#include "AgendaRequests.h"

#include "services/assistant/AgendaDates.h"

#include <QUrl>

namespace agendarequests {
namespace {

QString secondValue(const SheetResult &sheet)
{
    // Empty when the sheet has fewer than two values, so the optional member is left out.
    return sheet.values.size() > 1 ? sheet.values[1] : QString();
}

} // namespace

QString listPath(agenda::Kind kind)
{
    switch (kind) {
    case agenda::Kind::Event: return kEvents;
    case agenda::Kind::Task: return kTasks;
    case agenda::Kind::Reminder: return kReminders;
    }
    return {};
}

std::optional<QString> recordPath(agenda::Kind kind, const std::optional<QString> &id)
{
    // Percent-encoding leaves "." as it is, so these two are refused here instead.
    if (!id || *id == u"." || *id == u"..")
        return std::nullopt;
    return listPath(kind) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(*id));
}

QByteArray reminderBody(const SheetResult &sheet, const QDateTime &now)
{
    // values.value(0) gives an empty title on an empty list rather than failing.
    return ojson::write(ojson::Object{
        {QStringLiteral("title"), sheet.values.value(0)},
        {QStringLiteral("remind_at"), agendadates::iso(agendadates::reminderAt(sheet, now))},
        {QStringLiteral("repeat"), sheet.repeat},
        {QStringLiteral("push_enabled"), true},
    });
}

QByteArray taskBody(const SheetResult &sheet)
{
    ojson::Object body{{QStringLiteral("title"), sheet.values.value(0)}};
    if (const QString notes = secondValue(sheet); !notes.isEmpty())
        body.append({QStringLiteral("notes"), notes});
    if (sheet.date)
        body.append({QStringLiteral("due_date"), agendadates::dayText(*sheet.date)});
    // Priority is always sent, after the optional members.
    body.append({QStringLiteral("priority"), sheet.priority});
    return ojson::write(body);
}

QByteArray eventBody(const SheetResult &sheet, const QDateTime &now)
{
    const QDateTime start = agendadates::eventStart(sheet, now);
    ojson::Object body{
        {QStringLiteral("title"), sheet.values.value(0)},
        {QStringLiteral("start"), agendadates::iso(start)},
        {QStringLiteral("end"), agendadates::iso(agendadates::eventEnd(start))},
    };
    if (const QString location = secondValue(sheet); !location.isEmpty())
        body.append({QStringLiteral("location"), location});
    return ojson::write(body);
}

QByteArray completedBody(bool done)
{
    return ojson::write(ojson::Object{{QStringLiteral("completed"), done}});
}

} // namespace agendarequests

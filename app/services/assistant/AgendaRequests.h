#pragma once

#include "services/assistant/AgendaRecords.h"
#include "services/assistant/SheetResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the agenda asks of the appliance: the paths, the most each answer may hold, and the bodies it
// sends, written member by member in the order the appliance reads them.
namespace agendarequests {

inline const QString kDashboard = QStringLiteral("/api/assistant/dashboard");
inline const QString kEvents = QStringLiteral("/api/assistant/events");
inline const QString kTasks = QStringLiteral("/api/assistant/tasks");
inline const QString kReminders = QStringLiteral("/api/assistant/reminders");

// A listing is a few hundred bytes per record; a busy agenda of a few thousand records stays far
// below this, while a broken or hostile answer costs at most this much.
inline constexpr qint64 kListLimitBytes = 4 * 1024 * 1024;
// The answer to a change is a short confirmation (or the new record), never read.
inline constexpr qint64 kChangeLimitBytes = 64 * 1024;

QString listPath(agenda::Kind kind);
// The path of one record: its id (agenda::idOf) as one percent-encoded segment, so that "1/../../x" stays a name
// and cannot lead to another path. Nothing without an id, and nothing for "." or "..", which a page's
// fetch would read as a step up even when encoded.
std::optional<QString> recordPath(agenda::Kind kind, const std::optional<QString> &id);

// {"title", "remind_at", "repeat", "push_enabled": true}
QByteArray reminderBody(const SheetResult &sheet, const QDateTime &now);
// {"title", "notes" (when given), "due_date" (when a date was picked), "priority"}
QByteArray taskBody(const SheetResult &sheet);
// {"title", "start", "end", "location" (when given)}
QByteArray eventBody(const SheetResult &sheet, const QDateTime &now);
// {"completed": true|false}
QByteArray completedBody(bool done);

} // namespace agendarequests

/*
 * Keeps the agenda's state in step with the appliance. loadAll counts a running load, and
 * applyLoad fetches the digest and the three lists side by side, then either replaces the lists or
 * sets only the error, and emits changed. Ticking a task and deleting a record change the screen
 * first and send afterwards. Each change waits in a pending list under a rising token, so a load
 * that lands meanwhile has it laid over again by applyPending, and a failed send is undone only as
 * far as the current state still shows it.
 */
#include "AgendaStore.h"

#include "services/Clock.h"
#include "services/OvHttp.h"
#include "services/ReplyReader.h"
#include "services/assistant/AgendaRequests.h"

#include <algorithm>

namespace {

using agenda::Kind;

// owner ties the request to the store's life; maxBytes caps the answer at kListLimitBytes.
QCoro::Task<OvReply> askList(OrvaneServer server, QString path, QObject *owner)
{
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = owner, .maxBytes = agendarequests::kListLimitBytes};
    co_return co_await OvHttp::get(server, path, noQuery, OvHttp::kTimeout, options);
}

// What one listing gave: its records, nothing (a status other than 200 and 401: the part stays empty),
// or the failure of the whole load.
struct Part {
    std::optional<ojson::Value> body;
    std::optional<QString> failure;
};

Part readPart(const OvReply &reply)
{
    // The checks run from a transport failure through the route's 599 and 401 to other statuses,
    // so records are read only from a 200.
    if (!reply)
        return {std::nullopt, AgendaStore::kLoadFailedText + reply.error().text};
    // The page's own request failed (the route's 599): a failed load, not an empty part.
    if (replyreader::requestFailed(reply))
        return {std::nullopt, AgendaStore::kLoadFailedText + replyreader::object(reply).error().text};
    if (reply->status == 401)
        return {std::nullopt, replyreader::kSignInText};
    // Any other status leaves both fields empty: the part stays empty without failing the load.
    if (reply->status != 200)
        return {};
    OvResult<ojson::Value> body = replyreader::object(reply);
    if (!body) {
        if (body.error().kind == OvError::Kind::NotSignedIn)
            return {std::nullopt, replyreader::kSignInText};
        return {std::nullopt, AgendaStore::kLoadFailedText + body.error().text};
    }
    return {std::move(body).value(), std::nullopt};
}

// The lists of a part's body; a failure text when one of them is not a list.
std::optional<QString> readLists(const Part &part, AgendaLists &lists, bool allKinds, Kind only)
{
    // An empty part sets nothing, leaving those lists in the target as they were.
    if (!part.body)
        return std::nullopt;
    const struct {
        Kind kind;
        QStringView key;
    } keys[] = {{Kind::Event, u"events"}, {Kind::Task, u"tasks"}, {Kind::Reminder, u"reminders"}};
    for (const auto &key : keys) {
        if (!allKinds && key.kind != only)
            continue;
        std::optional<agenda::Records> records = agenda::listOf(*part.body, key.key);
        if (!records)
            return AgendaStore::kLoadFailedText + QStringLiteral("\"%1\" is not a list").arg(key.key);
        lists.of(key.kind) = std::move(*records);
    }
    return std::nullopt;
}

} // namespace

AgendaStore::AgendaStore(OrvaneServer server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
{
}

QCoro::Task<> AgendaStore::loadAll()
{
    // Loads may overlap; the count keeps loading true until the last one has applied.
    ++m_loadsRunning;
    m_state.loading = true;
    m_state.error.reset();
    emit changed();
    co_await applyLoad();
    emit loadEnded();
}

QCoro::Task<> AgendaStore::applyLoad()
{
    // All four requests are made before the first await, so they run side by side and the whole
    // wait is about that of the slowest.
    QCoro::Task<OvReply> dashboardAsked = askList(m_server, agendarequests::kDashboard, this);
    QCoro::Task<OvReply> eventsAsked = askList(m_server, agendarequests::kEvents, this);
    QCoro::Task<OvReply> tasksAsked = askList(m_server, agendarequests::kTasks, this);
    QCoro::Task<OvReply> remindersAsked = askList(m_server, agendarequests::kReminders, this);
    // Throws OvOwnerGone once this store is gone: nothing below runs then.
    const OvReply dashboardReply = co_await dashboardAsked;
    const OvReply eventsReply = co_await eventsAsked;
    const OvReply tasksReply = co_await tasksAsked;
    const OvReply remindersReply = co_await remindersAsked;
    --m_loadsRunning;

    const Part parts[] = {readPart(dashboardReply), readPart(eventsReply), readPart(tasksReply),
                          readPart(remindersReply)};
    // A sign-in answer anywhere wins over other failures: it is the one the user can act on.
    std::optional<QString> failure;
    for (const Part &part : parts) {
        // The first failure is kept unless a later one is the sign-in text: a network failure on
        // events and a 401 on tasks give the sign-in text.
        if (part.failure && (!failure || *part.failure == replyreader::kSignInText))
            failure = part.failure;
    }
    std::optional<AgendaLists> dashboard;
    AgendaLists lists;
    // A digest answered with a status other than 200 has no body and leaves dashboard unset, so a
    // successful load clears the digest.
    if (!failure && parts[0].body) {
        dashboard.emplace();
        failure = readLists(parts[0], *dashboard, true, Kind::Event);
    }
    const Kind kinds[] = {Kind::Event, Kind::Task, Kind::Reminder};
    // parts[i + 1] is the listing of kinds[i]; the first failure stops the rest.
    for (int i = 0; i < 3 && !failure; ++i)
        failure = readLists(parts[i + 1], lists, false, kinds[i]);

    m_state.loading = m_loadsRunning > 0;
    // On failure the earlier lists and digest stay as they were; only the error changes.
    if (failure) {
        m_state.error = failure;
    } else {
        m_state.error.reset();
        m_state.dashboard = std::move(dashboard);
        m_state.lists = std::move(lists);
        // Fresh lists may predate a change still in flight, so pending marks and removals are laid
        // over them again.
        applyPending();
    }
    emit changed();
}

void AgendaStore::applyPending()
{
    for (const PendingMark &mark : std::as_const(m_pendingMarks))
        setMark(mark.id, mark.done);
    // By reference: takeAway records where this load had the record, for putBack to use.
    for (PendingRemoval &removal : m_pendingRemovals)
        takeAway(removal);
}

QCoro::Task<bool> AgendaStore::post(QString path, QByteArray body)
{
    const OvRequestOptions options{.owner = this, .maxBytes = agendarequests::kChangeLimitBytes};
    const OvReply reply = co_await OvHttp::post(m_server, path, body, OvHttp::kTimeout, options);
    // Only status 200 counts as sent; any other status or a failed reply gives false.
    co_return reply && reply->status == 200;
}

QCoro::Task<bool> AgendaStore::put(QString path, QByteArray body)
{
    const OvRequestOptions options{.owner = this, .maxBytes = agendarequests::kChangeLimitBytes};
    const OvReply reply = co_await OvHttp::put(m_server, path, body, OvHttp::kTimeout, options);
    co_return reply && reply->status == 200;
}

QCoro::Task<bool> AgendaStore::del(QString path)
{
    const OvRequestOptions options{.owner = this, .maxBytes = agendarequests::kChangeLimitBytes};
    const OvReply reply = co_await OvHttp::del(m_server, path, OvHttp::kTimeout, options);
    co_return reply && reply->status == 200;
}

QCoro::Task<> AgendaStore::create(QString path, QByteArray body, QString failureText)
{
    const bool sent = co_await post(path, body);
    if (!sent) {
        emit message(failureText);
        co_return;
    }
    // The new record is shown by reloading, not by adding the sent body.
    co_await loadAll();
}

QCoro::Task<> AgendaStore::createReminder(SheetResult sheet)
{
    const QByteArray body = agendarequests::reminderBody(sheet, appclock::clock().localNow());
    co_await create(agendarequests::kReminders, body, QStringLiteral("Could not create the reminder."));
}

QCoro::Task<> AgendaStore::createTask(SheetResult sheet)
{
    const QByteArray body = agendarequests::taskBody(sheet);
    co_await create(agendarequests::kTasks, body, QStringLiteral("Could not create the task."));
}

QCoro::Task<> AgendaStore::createEvent(SheetResult sheet)
{
    const QByteArray body = agendarequests::eventBody(sheet, appclock::clock().localNow());
    co_await create(agendarequests::kEvents, body, QStringLiteral("Could not create the event."));
}

bool AgendaStore::setMark(const QString &id, bool done)
{
    bool found = false;
    const auto mark = [&](agenda::Records &tasks) {
        for (agenda::Record &task : tasks) {
            if (agenda::idOf(task) == id) {
                // Every copy with this id is set, in the lists and in the digest, so both agree.
                agenda::setMember(task, QStringLiteral("completed"), done ? 1 : 0);
                found = true;
            }
        }
    };
    mark(m_state.lists.tasks);
    if (m_state.dashboard)
        mark(m_state.dashboard->tasks);
    return found;
}

QCoro::Task<> AgendaStore::toggleTask(std::optional<QString> id, bool done)
{
    const std::optional<QString> path = agendarequests::recordPath(Kind::Task, id);
    if (!path) {
        // Nothing to send for a record the appliance gave no usable id: the box goes back as it was.
        emit changed();
        emit message(QStringLiteral("Could not update the task."));
        co_return;
    }
    const quint64 token = m_nextToken++;
    // Recorded before the request, so a load that finishes during it reapplies this choice.
    m_pendingMarks.append({token, *id, done});
    setMark(*id, done);
    emit marked(*id);

    const bool sent = co_await put(*path, agendarequests::completedBody(done));
    // This change is settled either way; only later changes stay pending.
    m_pendingMarks.removeIf([token](const PendingMark &mark) { return mark.token == token; });
    if (sent)
        co_return;
    // Taken back only while the record still shows this change and no later one of it is outstanding:
    // the user's newest choice stays on screen.
    const bool later = std::any_of(m_pendingMarks.cbegin(), m_pendingMarks.cend(),
                                   [&](const PendingMark &mark) { return mark.id == *id && mark.token > token; });
    const qsizetype at = agenda::indexOf(m_state.lists.tasks, *id);
    // A task no longer in the lists counts as still shown, so the digest's copy is reverted too.
    const bool stillShown = at >= 0 ? agenda::isDone(m_state.lists.tasks[at]) == done : true;
    // Example: a task is ticked (token 5) and then unticked (token 6); if token 5's request fails
    // while 6 is pending, later is true and the unticked box stays.
    if (!later && stillShown && setMark(*id, !done))
        emit marked(*id);
    emit message(QStringLiteral("Could not update the task."));
}

void AgendaStore::takeAway(PendingRemoval &removal)
{
    const auto take = [&](agenda::Records &list, std::optional<Place> &place) {
        // indexOf runs again after each take, so every copy goes; place ends up holding the last
        // one taken.
        for (qsizetype at = agenda::indexOf(list, removal.id); at >= 0; at = agenda::indexOf(list, removal.id)) {
            place = Place{at, list.takeAt(at)};
        }
    };
    take(m_state.lists.of(removal.kind), removal.inList);
    if (m_state.dashboard)
        take(m_state.dashboard->of(removal.kind), removal.inToday);
}

void AgendaStore::putBack(const PendingRemoval &removal)
{
    const auto restore = [&](agenda::Records &list, const std::optional<Place> &place) {
        // Nothing returns when the record was never found here or a load has brought it back; the
        // index is clamped to the list's current size.
        if (place && agenda::indexOf(list, removal.id) < 0)
            list.insert(std::min(place->index, list.size()), place->record);
    };
    restore(m_state.lists.of(removal.kind), removal.inList);
    if (m_state.dashboard)
        restore(m_state.dashboard->of(removal.kind), removal.inToday);
}

QCoro::Task<> AgendaStore::remove(agenda::Kind kind, std::optional<QString> id)
{
    const QString failureText = QStringLiteral("Could not delete the %1.").arg(agenda::kindName(kind));
    const std::optional<QString> path = agendarequests::recordPath(kind, id);
    if (!path) {
        emit message(failureText);
        co_return;
    }
    const quint64 token = m_nextToken++;
    // The places start empty and takeAway fills them; the copy goes into the pending list after
    // that, so the entry holds where the record was.
    PendingRemoval removal{token, kind, *id, std::nullopt, std::nullopt};
    takeAway(removal);
    m_pendingRemovals.append(removal);
    emit removed(kind, *id);

    const bool sent = co_await del(*path);
    // The places as they are now: a load meanwhile may have taken the record away again elsewhere.
    const auto pending = std::find_if(m_pendingRemovals.cbegin(), m_pendingRemovals.cend(),
                                      [token](const PendingRemoval &r) { return r.token == token; });
    // applyPending may have updated the pending entry's places from a newer load; without an entry
    // the first places are used.
    const PendingRemoval current = pending != m_pendingRemovals.cend() ? *pending : removal;
    m_pendingRemovals.removeIf([token](const PendingRemoval &r) { return r.token == token; });
    if (sent)
        co_return;
    putBack(current);
    emit changed();
    emit message(failureText);
}

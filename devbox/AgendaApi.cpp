/*
 * Keeps an agenda in memory for each user, with events, tasks and reminders held as ordered JSON
 * arrays behind one mutex and seeded from agendaseeds the first time a user is touched. addRoutes
 * maps HTTP routes to list, dashboard, create, complete and remove. Writes first read their
 * bounded body, then pass the access guard, and for one record take kind and id from the raw
 * request address. create checks the body through Fields and recordFrom, gives the record the
 * agenda's next id and answers with it; every failure is a JSON object with an "error" member.
 */
#include "AgendaApi.h"

#include "AgendaSeeds.h"
#include "RequestBody.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {
using nlohmann::ordered_json;
constexpr const char *kJson = "application/json";

void answer(httplib::Response &response, int status, const ordered_json &value)
{
    response.status = status;
    // Texts are whatever a client stored; invalid UTF-8 cannot get in, but the dump never throws.
    response.set_content(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace), kJson);
}

void fail(httplib::Response &response, int status, const std::string &error)
{
    answer(response, status, {{"error", error}});
}

// The digit's value, 0 to 15, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text)
{
    // For example "a%2Fb" gives "a/b", while "%zz" and a "%2" at the very end are copied
    // unchanged, because two hex digits must follow inside the text.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The kind and id of "/api/assistant/{kind}/{id}", read from the address as it was sent (the HTTP
// library's path is decoded already, so "%2F" in an id would look like a separator there): each
// segment decoded on its own, so an id holding "/" or ".." stays one id.
struct Target {
    std::string kind;
    std::string id;
};
std::optional<Target> recordTarget(const std::string &target)
{
    // The query is dropped before splitting.
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    std::vector<std::string> segments;
    size_t at = 0;
    for (;;) {
        const size_t slash = path.find('/', at);
        // "/api/assistant/tasks/a%2Fb" gives "", "api", "assistant", "tasks" and "a/b". A trailing
        // slash adds an empty id and an extra segment makes six, so both are refused below; the
        // kind itself is not checked here.
        segments.push_back(percentDecoded(path.substr(at, slash == std::string_view::npos ? path.npos : slash - at)));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    // "", "api", "assistant", kind, id
    if (segments.size() != 5 || !segments[0].empty() || segments[1] != "api" || segments[2] != "assistant"
        || segments[4].empty())
        return std::nullopt;
    return Target{segments[3], segments[4]};
}

// An id's text form, as it goes into a path: 12 gives "12", "evt-1" gives "evt-1".
std::string idText(const ordered_json &record)
{
    // A record without an id gives empty text, which no address matches, since recordTarget
    // refuses an empty id.
    const auto id = record.find("id");
    if (id == record.end())
        return {};
    if (id->is_string())
        return id->get<std::string>();
    if (id->is_number_integer())
        return std::to_string(id->get<long long>());
    // A float id 12.0 gives "12", while 12.5 gives "12.5" through dump; the 1e15 bound keeps the
    // cast to long long exact.
    if (id->is_number_float()) {
        const double value = id->get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
        return id->dump();
    }
    // Booleans, objects and other types give empty text, so such records cannot be reached by
    // address.
    return {};
}

ordered_json::iterator findRecord(ordered_json &list, const std::string &id)
{
    // Linear scan that returns the first match; ids are compared as text, so a numeric id 12
    // matches the path id "12".
    for (auto record = list.begin(); record != list.end(); ++record) {
        if (idText(*record) == id)
            return record;
    }
    return list.end();
}

size_t characters(const std::string &text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
    // once.
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

bool blank(const std::string &text)
{
    // Empty text counts as blank.
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Reads a create request's members, keeping the first problem in error.
class Fields {
public:
    // Only a reference is kept, so the object must outlive these Fields.
    explicit Fields(const ordered_json &object)
        : m_object(object)
    {
    }

    // A text member; null counts as absent.
    std::optional<std::string> text(const char *key, bool required)
    {
        const auto found = m_object.find(key);
        // A missing optional member is not a problem; a missing required one records a problem,
        // and both give nothing.
        if (found == m_object.end() || found->is_null()) {
            if (required)
                problem(std::string(key) + " is missing");
            return std::nullopt;
        }
        if (!found->is_string())
            return problem(std::string(key) + " must be text");
        std::string value = found->get<std::string>();
        // The limit counts characters as characters() does, not bytes.
        if (characters(value) > AgendaApi::kMaxTextChars)
            return problem(std::string(key) + " is longer than " + std::to_string(AgendaApi::kMaxTextChars)
                           + " characters");
        return value;
    }
    std::optional<std::string> title()
    {
        auto value = text("title", true);
        if (value && blank(*value))
            return problem("title is blank");
        return value;
    }
    // "YYYY-MM-DD", optionally followed by "T" or a blank and a time (whose form is not checked).
    std::optional<std::string> dateTime(const char *key)
    {
        auto value = text(key, true);
        // Only the first ten characters must be a date, and an eleventh must be "T" or a blank, so
        // "YYYY-MM-DDxHH" fails; text after it is not read.
        if (value
            && (!agendaseeds::parseDate(value->substr(0, 10))
                || (value->size() > 10 && (*value)[10] != 'T' && (*value)[10] != ' ')))
            return problem(std::string(key) + " must be a date-time YYYY-MM-DDTHH:MM");
        return value;
    }
    std::optional<std::string> date(const char *key)
    {
        // The due date is optional: absent or null passes, and anything present must be exactly a
        // date.
        auto value = text(key, false);
        if (value && !agendaseeds::parseDate(*value))
            return problem(std::string(key) + " must be a date YYYY-MM-DD");
        return value;
    }
    std::optional<std::string> oneOf(const char *key, std::initializer_list<const char *> choices)
    {
        auto value = text(key, true);
        if (!value)
            return value;
        // Matching is exact and case-sensitive; the empty choice among the repeat values lets ""
        // through.
        for (const char *choice : choices) {
            if (*value == choice)
                return value;
        }
        return problem(std::string(key) + " has an unknown value");
    }
    std::optional<bool> flag(const char *key)
    {
        const auto found = m_object.find(key);
        // The flag is required: absent and non-boolean fail with the same message.
        if (found == m_object.end() || !found->is_boolean()) {
            problem(std::string(key) + " must be true or false");
            return std::nullopt;
        }
        return found->get<bool>();
    }

    const std::string &error() const { return m_error; }

private:
    // Returns nullopt so that callers can write "return problem(...)"; only the first message is
    // kept, so the error reports the earliest check in call order.
    std::nullopt_t problem(const std::string &error)
    {
        if (m_error.empty())
            m_error = error;
        return std::nullopt;
    }

    const ordered_json &m_object;
    std::string m_error;
};

// The record a create request describes, without its id; the error when it describes none.
ordered_json recordFrom(const std::string &kind, const ordered_json &body, std::string *error)
{
    Fields fields(body);
    ordered_json record = ordered_json::object();
    // The title is checked first for every kind, so its problem wins over the others.
    const auto title = fields.title();
    if (kind == "events") {
        const auto start = fields.dateTime("start");
        const auto end = fields.dateTime("end");
        const auto location = fields.text("location", false);
        // The values are dereferenced only when no problem was recorded, which means every
        // required member is present.
        if (fields.error().empty()) {
            record = {{"title", *title}, {"start", *start}, {"end", *end}};
            if (location)
                record["location"] = *location;
        }
    } else if (kind == "tasks") {
        const auto notes = fields.text("notes", false);
        const auto due = fields.date("due_date");
        const auto priority = fields.oneOf("priority", {"low", "normal", "high", "urgent"});
        if (fields.error().empty()) {
            record = {{"title", *title}};
            if (notes)
                record["notes"] = *notes;
            if (due)
                record["due_date"] = *due;
            record["priority"] = *priority;
            // Completion is stored as integer 0 or 1, as complete() writes it.
            record["completed"] = 0;
        }
    } else {
        // Any kind other than events and tasks is read as a reminder.
        const auto remindAt = fields.dateTime("remind_at");
        const auto repeat = fields.oneOf("repeat", {"", "daily", "weekly", "monthly"});
        const auto push = fields.flag("push_enabled");
        if (fields.error().empty())
            record = {
                {"title", *title}, {"remind_at", *remindAt}, {"repeat", *repeat}, {"push_enabled", *push ? 1 : 0}};
    }
    *error = fields.error();
    return record;
}

bool open(const ordered_json &task)
{
    const auto completed = task.find("completed");
    // A task is open when completed is absent, null or a number equal to 0; a boolean completed is
    // not a number, so it never counts as open.
    return completed == task.end() || completed->is_null() || (completed->is_number() && completed->get<double>() == 0);
}

// The first ten characters of a member that is text, else nothing.
std::string datePart(const ordered_json &record, const char *key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>().substr(0, 10) : std::string();
}
} // namespace

ordered_json &AgendaApi::Agenda::list(const std::string &kind)
{
    // Any kind other than events and tasks gives the reminders.
    return kind == "events" ? events : kind == "tasks" ? tasks : reminders;
}

AgendaApi::AgendaApi(const DevboxOptions &options)
    : m_options(options)
{
}

std::chrono::sys_days AgendaApi::today() const
{
    // A configured day is used only when it parses; otherwise the local day is taken.
    if (m_options.today) {
        if (const auto day = agendaseeds::parseDate(*m_options.today))
            return *day;
    }
    return agendaseeds::localToday();
}

AgendaApi::Agenda &AgendaApi::agendaOf(const std::string &user)
{
    // Callers must hold m_mutex; each caller below takes it first. The seeds use the day of this
    // first access and are not redone later.
    auto found = m_agendas.find(user);
    if (found == m_agendas.end()) {
        ordered_json seeds = agendaseeds::records(today());
        Agenda agenda;
        agenda.events = std::move(seeds["events"]);
        agenda.tasks = std::move(seeds["tasks"]);
        agenda.reminders = std::move(seeds["reminders"]);
        found = m_agendas.emplace(user, std::move(agenda)).first;
    }
    return found->second;
}

void AgendaApi::list(const std::string &user, const std::string &kind, httplib::Response &response)
{
    ordered_json reply;
    {
        std::lock_guard lock(m_mutex);
        // The list is copied under the lock and answered after it is released.
        reply[kind] = agendaOf(user).list(kind);
    }
    answer(response, 200, reply);
}

void AgendaApi::dashboard(const std::string &user, httplib::Response &response)
{
    const std::string day = agendaseeds::dateText(today());
    ordered_json reply = {
        {"events", ordered_json::array()}, {"tasks", ordered_json::array()}, {"reminders", ordered_json::array()}};
    {
        std::lock_guard lock(m_mutex);
        const Agenda &agenda = agendaOf(user);
        for (const ordered_json &event : agenda.events) {
            if (datePart(event, "start") == day)
                reply["events"].push_back(event);
        }
        for (const ordered_json &task : agenda.tasks) {
            const std::string due = datePart(task, "due_date");
            // Open tasks due today or earlier are listed; comparing YYYY-MM-DD texts orders them
            // as dates, and a task without a valid due date is skipped.
            if (open(task) && agendaseeds::parseDate(due) && due <= day)
                reply["tasks"].push_back(task);
        }
        for (const ordered_json &reminder : agenda.reminders) {
            const auto repeat = reminder.find("repeat");
            const bool daily = repeat != reminder.end() && *repeat == "daily";
            // Daily reminders are listed every day, others only on their day.
            if (daily || datePart(reminder, "remind_at") == day)
                reply["reminders"].push_back(reminder);
        }
    }
    answer(response, 200, reply);
}

void AgendaApi::create(const std::string &user, const std::string &kind, const std::string &body,
                       httplib::Response &response)
{
    // Parsing does not throw; invalid JSON gives a discarded value, which is not an object, so it
    // ends in 400.
    const ordered_json request = ordered_json::parse(body, nullptr, false);
    if (!request.is_object())
        return fail(response, 400, "the body must be a JSON object");
    std::string error;
    const ordered_json fields = recordFrom(kind, request, &error);
    if (!error.empty())
        return fail(response, 400, error);

    ordered_json record;
    {
        std::lock_guard lock(m_mutex);
        Agenda &agenda = agendaOf(user);
        // The size is checked before an id is taken, so a refused create uses none.
        if (agenda.size() >= kMaxRecordsPerUser)
            return fail(response, 507, "the agenda is full");
        // The id is set first so it leads the ordered record; nextId only grows, so a removed
        // record's id is not given again.
        record["id"] = agenda.nextId++;
        for (const auto &[key, value] : fields.items())
            record[key] = value;
        agenda.list(kind).push_back(record);
    }
    answer(response, 200, record);
}

void AgendaApi::complete(const std::string &user, const std::string &id, const std::string &body,
                         httplib::Response &response)
{
    const ordered_json request = ordered_json::parse(body, nullptr, false);
    // The body is checked before locking, but an unknown task still answers 404 before a bad body
    // answers 400.
    const bool valid = request.is_object() && request.contains("completed") && request["completed"].is_boolean();
    std::lock_guard lock(m_mutex);
    ordered_json &tasks = agendaOf(user).tasks;
    const auto task = findRecord(tasks, id);
    if (task == tasks.end())
        return fail(response, 404, "no such task");
    if (!valid)
        return fail(response, 400, "want {\"completed\": true or false}");
    (*task)["completed"] = request["completed"].get<bool>() ? 1 : 0;
    answer(response, 200, {{"ok", true}});
}

void AgendaApi::remove(const std::string &user, const std::string &kind, const std::string &id,
                       httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    ordered_json &list = agendaOf(user).list(kind);
    const auto record = findRecord(list, id);
    if (record == list.end())
        return fail(response, 404, "no such record");
    // The erase shifts later records down; order is kept.
    list.erase(record);
    answer(response, 200, {{"ok", true}});
}

void AgendaApi::addRoutes(httplib::Server &server, const CompanionAccess &access, UserOf userOf)
{
    using httplib::ContentReader;
    using httplib::Request;
    using httplib::Response;
    using Act = std::function<void(const std::string &user, const Request &, const std::string &body, Response &)>;

    server.Get(R"(/api/assistant/(events|tasks|reminders|dashboard))",
               access.guard([this, userOf](const Request &request, Response &response) {
                   const std::string kind = request.matches[1];
                   if (kind == "dashboard")
                       dashboard(userOf(request), response);
                   else
                       list(userOf(request), kind, response);
               }));

    // Writes read their (bounded) body before anything else, whoever sends it, so that a refused
    // request leaves nothing unread on a connection that goes on.
    const auto withBody = [access, userOf](Act act) {
        return [access, userOf, act](const Request &request, Response &response, const ContentReader &reader) {
            // The body is read before the guard runs, whoever sent it; the 413 message assumes
            // kMaxBodyBytes is 64 KiB.
            const devbox::RequestBody body = devbox::readLoggedBody(request, reader, response, kMaxBodyBytes);
            // The guard is built and called at once with the same request and response.
            access.guard([&](const Request &, Response &) {
                if (body.tooLarge)
                    return fail(response, 413, "the body is larger than 64 KiB");
                act(userOf(request), request, body.text, response);
            })(request, response);
        };
    };
    const auto onRecord = [this](bool update) {
        return [this, update](const std::string &user, const Request &request, const std::string &body,
                              Response &response) {
            // Kind and id come from the raw address; only tasks can be updated, so any other kind
            // answers 404.
            const auto target = recordTarget(request.target);
            if (!target || (update && target->kind != "tasks"))
                return fail(response, 404, "no such record");
            if (update)
                complete(user, target->id, body, response);
            else
                remove(user, target->kind, target->id, response);
        };
    };

    server.Post(R"(/api/assistant/(events|tasks|reminders))",
                withBody([this](const std::string &user, const Request &request, const std::string &body,
                                Response &response) { create(user, request.matches[1], body, response); }));
    server.Put(R"(/api/assistant/tasks/.+)", withBody(onRecord(true)));
    const auto removeWithBody = withBody(onRecord(false));
    server.Delete(R"(/api/assistant/(events|tasks|reminders)/.+)", removeWithBody);
    // A DELETE without a body skips the readers.
    server.Delete(R"(/api/assistant/(events|tasks|reminders)/.+)",
                  access.guard([userOf, remove = onRecord(false)](const Request &request, Response &response) {
                      // An empty body is passed; remove does not read it.
                      remove(userOf(request), request, std::string(), response);
                  }));
}

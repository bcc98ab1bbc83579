#pragma once

#include "CompanionAccess.h"
#include "DevboxOptions.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// The assistant's agenda, one per user, behind CompanionAccess (a signed-in page, or under
// --companion-key-auth the access key; a key-only request without a session acts as the first
// configured user); everyone else gets the sign-in page (200, HTML). JSON, Cache-Control: no-store,
// member order kept (ordered_json):
//   GET    /api/assistant/events | tasks | reminders   {"events": [...]} (likewise "tasks", "reminders")
//   GET    /api/assistant/dashboard                    {"events", "tasks", "reminders"}: copies of
//          today's records, "today" being --today or the machine's local date:
//            events     whose "start" is written with today's date (its first ten characters);
//            tasks      open ("completed" 0, null or missing) and due today or earlier;
//            reminders  whose "remind_at" is written with today's date, and every "daily" one
//   POST   /api/assistant/events      {"title", "start", "end", optional "location"}
//   POST   /api/assistant/tasks       {"title", optional "notes", optional "due_date", "priority"}
//   POST   /api/assistant/reminders   {"title", "remind_at", "repeat", "push_enabled": bool}
//          200 with the new record: a new numeric id (unique in the user's agenda), "completed": 0
//          for a task, "push_enabled" as 1 or 0. Not JSON, a blank or missing title, a wrong type or
//          value: 400; a body past 64 KiB: 413; a text past 1000 characters: 400; a user holding
//          500 records: 507.
//   PUT    /api/assistant/tasks/{id}  {"completed": bool} → 200 {"ok": true}; "completed" becomes 1 or 0
//   DELETE /api/assistant/{kind}/{id} → 200 {"ok": true}
//          {id} is one path segment of the address as sent, percent-decoded, compared with the text
//          form of each record's id (12 ↔ "12"); an unknown id, or a "segment" holding a raw "/", is 404.
// Seeded at each user's first request from AgendaSeeds. Thread-safe: one lock over every agenda.
class AgendaApi {
public:
    // The agenda's owner of an allowed request.
    using UserOf = std::function<std::string(const httplib::Request &)>;

    explicit AgendaApi(const DevboxOptions &options);

    void addRoutes(httplib::Server &server, const CompanionAccess &access, UserOf userOf);

    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    static constexpr size_t kMaxTextChars = 1000;
    static constexpr size_t kMaxRecordsPerUser = 500;

private:
    struct Agenda {
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
        nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
        nlohmann::ordered_json reminders = nlohmann::ordered_json::array();
        long long nextId = 100;

        nlohmann::ordered_json &list(const std::string &kind);
        size_t size() const { return events.size() + tasks.size() + reminders.size(); }
    };

    std::chrono::sys_days today() const;
    // The user's agenda, seeded on first use; m_mutex held.
    Agenda &agendaOf(const std::string &user);

    void list(const std::string &user, const std::string &kind, httplib::Response &response);
    void dashboard(const std::string &user, httplib::Response &response);
    void create(const std::string &user, const std::string &kind, const std::string &body, httplib::Response &response);
    void complete(const std::string &user, const std::string &id, const std::string &body, httplib::Response &response);
    void remove(const std::string &user, const std::string &kind, const std::string &id, httplib::Response &response);

    const DevboxOptions &m_options;
    std::mutex m_mutex; // guards m_agendas
    std::map<std::string, Agenda> m_agendas;
};

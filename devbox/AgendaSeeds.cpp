/*
 * Builds the seed records that every user's agenda starts with, dated relative to a given day, and
 * provides the date helpers that go with them. These helpers turn a day into "YYYY-MM-DD" text,
 * read such text back as a checked calendar date, and get the machine's local date. Each seeded
 * date-time is built by appending a clock text to a day's date text. The three lists go into one
 * ordered JSON object keyed by kind.
 */
#include "AgendaSeeds.h"

#include <cstdio>
#include <ctime>

namespace agendaseeds {

namespace {
using nlohmann::ordered_json;

std::string at(std::chrono::sys_days day, const char *clock)
{
    // Appends the clock after a "T", so the result has the day's date as its first ten characters.
    // This is the part the dashboard compares with today; "07:45:00Z" yields the UTC form of the
    // same prefix.
    return dateText(day) + "T" + clock;
}
} // namespace

std::string dateText(std::chrono::sys_days day)
{
    const std::chrono::year_month_day date(day);
    char text[16];
    // %04d pads the year to four digits and %02u pads month and day to two, so the text is always
    // ten characters long for years 0 to 9999. The 16-byte buffer leaves room for that.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return text;
}

std::optional<std::chrono::sys_days> parseDate(const std::string &text)
{
    // The shape check must come first. Every later index assumes ten characters with dashes at
    // positions 4 and 7.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // Since all eight positions are digits, none of the std::stoi calls below can throw.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(std::stoi(text.substr(0, 4))),
                                           std::chrono::month(unsigned(std::stoi(text.substr(5, 2)))),
                                           std::chrono::day(unsigned(std::stoi(text.substr(8, 2))))};
    // ok() rejects digit strings that do not name a real day, such as month "13", or day "30" in
    // month "02".
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date);
}

std::chrono::sys_days localToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a tm whose year counts from 1900 and whose month counts from 0. This is
    // why the fields are shifted by 1900 and 1 below.
    localtime_r(&now, &local);
    return std::chrono::sys_days(std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                                             std::chrono::month(unsigned(local.tm_mon + 1)),
                                                             std::chrono::day(unsigned(local.tm_mday))});
}

ordered_json records(std::chrono::sys_days today)
{
    using std::chrono::days;
    // Offsets count whole days from today: day(-1) is yesterday and day(6) is six days on.
    const auto day = [today](int offset) { return today + days(offset); };

    ordered_json events = ordered_json::array();
    events.push_back({{"id", 1},
                      {"title", "Team stand-up"},
                      {"start", at(today, "09:05")},
                      {"end", at(today, "09:20")},
                      {"location", "Room 2"},
                      {"color", "teal"}});
    events.push_back({{"id", 2},
                      {"title", "Design review"},
                      {"start", at(day(1), "11:00")},
                      {"end", at(day(1), "12:00")},
                      {"color", "Teal"}});
    events.push_back({{"id", 3},
                      {"title", "Dentist"},
                      {"start", at(day(2), "14:30")},
                      {"end", at(day(2), "15:15")},
                      {"location", "Main Street 12"},
                      {"color", "purple"}});
    // A string id beside numeric ones. Clients must accept both forms; the other string ids are
    // "task-call" and "rem-bins".
    events.push_back({{"id", "evt-shared"},
                      {"title", "Family dinner"},
                      {"start", at(day(3), "19:00")},
                      {"end", at(day(3), "21:00")},
                      {"location", "Mira's place"},
                      {"shared_from", "Mira"}});
    events.push_back({{"id", 5},
                      {"title", "Flight to Lisbon"},
                      {"start", at(day(6), "07:45:00Z")},
                      {"end", at(day(6), "10:30:00Z")}});

    ordered_json tasks = ordered_json::array();
    // Due tomorrow, so the dashboard's "due today or earlier" rule leaves it out.
    tasks.push_back({{"id", 11},
                     {"title", "Renew passport"},
                     {"notes", "Photos are in the desk drawer"},
                     {"due_date", dateText(day(1))},
                     {"priority", "urgent"},
                     {"completed", 0}});
    // Open and due today, so it is one of the dashboard's tasks, together with id 13, which is
    // overdue.
    tasks.push_back({{"id", 12},
                     {"title", "Buy groceries"},
                     {"due_date", dateText(today)},
                     {"priority", "normal"},
                     {"completed", 0}});
    tasks.push_back({{"id", 13},
                     {"title", "Pay the electricity bill"},
                     {"due_date", dateText(day(-1))},
                     {"priority", "high"},
                     {"completed", 0}});
    tasks.push_back({{"id", 14}, {"title", "Water the plants"}, {"priority", "low"}, {"completed", 1}});
    // Overdue, but "completed" is 2 rather than 0, so it does not count as open.
    tasks.push_back({{"id", 15},
                     {"title", "Archive old backups"},
                     {"due_date", dateText(day(-2))},
                     {"priority", "high"},
                     {"completed", 2}});
    tasks.push_back({{"id", "task-call"}, {"title", "Call the landlord"}, {"completed", 0}});
    tasks.push_back({{"id", 17}, {"title", "Read <b>Dune</b> & take notes"}, {"priority", "normal"}, {"completed", 0}});

    ordered_json reminders = ordered_json::array();
    // Dated yesterday, yet "daily" makes the dashboard list it anyway.
    reminders.push_back({{"id", 21},
                         {"title", "Take vitamins"},
                         {"remind_at", at(day(-1), "08:00")},
                         {"repeat", "daily"},
                         {"push_enabled", 1}});
    // Today at 09:05, the same time as event 1's start.
    reminders.push_back({{"id", 22},
                         {"title", "Stand-up notes"},
                         {"remind_at", at(today, "09:05")},
                         {"repeat", "weekly"},
                         {"push_enabled", 1}});
    // An empty "repeat" marks a reminder that fires once.
    reminders.push_back(
        {{"id", 23}, {"title", "Call Mom"}, {"remind_at", at(day(1), "18:30")}, {"repeat", ""}, {"push_enabled", 0}});
    reminders.push_back(
        {{"id", "rem-bins"}, {"title", "Put the bins out"}, {"remind_at", at(day(2), "07:00")}, {"repeat", "weekly"}});
    reminders.push_back({{"id", 25},
                         {"title", "Change the water filter"},
                         {"remind_at", at(day(10), "09:00")},
                         {"repeat", "monthly"},
                         {"push_enabled", 1}});

    // ordered_json keeps events, tasks and reminders in this order when the object is written out.
    return {{"events", events}, {"tasks", tasks}, {"reminders", reminders}};
}

} // namespace agendaseeds

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

// The records every user's agenda starts with, dated around `today`; ids unique across the three
// kinds, numbers below 100 and a few texts. Date-times are local "YYYY-MM-DDTHH:MM" (one event in
// the UTC form "…:SSZ"), dates "YYYY-MM-DD".
// The edges a client has to get right are all here: events with and without a colour ("teal",
// "purple", and "Teal" with a capital T), a location and a sharer; tasks open, done (1 and 2),
// urgent with a due date, due today, overdue, without a "priority" key, and one whose title holds
// markup; reminders with push on (1), off (0) and without "push_enabled", once, daily, weekly and
// monthly, one today at 09:05.
namespace agendaseeds {

// {"events": [...], "tasks": [...], "reminders": [...]}
nlohmann::ordered_json records(std::chrono::sys_days today);

// "YYYY-MM-DD"
std::string dateText(std::chrono::sys_days day);
// A real calendar date written as "YYYY-MM-DD", or nothing.
std::optional<std::chrono::sys_days> parseDate(const std::string &text);
// The machine's local date now.
std::chrono::sys_days localToday();

} // namespace agendaseeds

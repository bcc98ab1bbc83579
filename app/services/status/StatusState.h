#pragma once

#include "services/json/OrderedJson.h"

#include <QString>

#include <optional>

// What the status screen knows of its appliance. Nothing of it is kept: every opening starts empty.
struct StatusState {
    std::optional<ojson::Value> stats; // the last good /stats object, replaced whole
    ojson::Object services; // service key → its object, in the order sent
    ojson::Array jobs;
    ojson::Array users;
    std::optional<ojson::Value> push; // /api/push/health, read once
    std::optional<QString> version; // "{version} ({buildNumber})"
    std::optional<QString> error; // shown only while there are no statistics
};

#pragma once

#include <QString>

#include <optional>

// Outcome of the identity check: not reachable, reachable but not an appliance, or verified (with
// the model text to show).
struct EdgeCheck {
    bool reachable = false;
    std::optional<QString> model;

    bool verified() const { return model.has_value(); }
};

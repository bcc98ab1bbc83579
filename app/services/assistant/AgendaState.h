#pragma once

#include "services/assistant/AgendaRecords.h"

#include <QString>

#include <optional>

// One set of the three kinds of records.
struct AgendaLists {
    agenda::Records events;
    agenda::Records tasks;
    agenda::Records reminders;

    agenda::Records &of(agenda::Kind kind);
    const agenda::Records &of(agenda::Kind kind) const;
    bool isEmpty() const { return events.isEmpty() && tasks.isEmpty() && reminders.isEmpty(); }
};

inline agenda::Records &AgendaLists::of(agenda::Kind kind)
{
    switch (kind) {
    case agenda::Kind::Event: return events;
    case agenda::Kind::Task: return tasks;
    case agenda::Kind::Reminder: break;
    }
    return reminders;
}

inline const agenda::Records &AgendaLists::of(agenda::Kind kind) const
{
    return const_cast<AgendaLists *>(this)->of(kind);
}

// What the agenda screen shows: today's digest (separate copies of records that are also in the
// lists), every record of each kind, and whether a load runs or failed.
struct AgendaState {
    std::optional<AgendaLists> dashboard; // none until a load got one
    AgendaLists lists;
    bool loading = true;
    std::optional<QString> error; // shown instead of the tabs
};

#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// What the create sheet asks for: a heading, one single-line input per hint, and which choices it offers
// beside the date (always there).
struct SheetRequest {
    QString heading;
    QStringList hints;
    bool pickTime = false;
    bool priorities = false;
    bool repeats = false;
};

// What the user entered when they pressed "Add": every input's text trimmed at both ends (the first is
// never empty), the date and time if they picked them, and the two choices as the appliance spells them.
struct SheetResult {
    QStringList values;
    std::optional<QDate> date;
    std::optional<QTime> time; // hour and minute; seconds are always 0
    QString priority = QStringLiteral("normal"); // "low", "normal", "high" or "urgent"
    QString repeat; // "" (once), "daily", "weekly" or "monthly"
};

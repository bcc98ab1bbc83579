#pragma once

#include <QString>

#include <chrono>

// A time limit as the user reads it in a message: "5 min", "30 s", "250 ms".
inline QString durationText(std::chrono::milliseconds limit)
{
    const qint64 ms = limit.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    if (ms >= 1000 && ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

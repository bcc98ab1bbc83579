#pragma once

#include <QString>

#include <chrono>

// What the status screen asks the appliance for, how often, and how much of each answer it reads.
namespace statusapi {

inline const QString kStats = QStringLiteral("/stats");
inline const QString kServices = QStringLiteral("/service-statuses");
inline const QString kJobs = QStringLiteral("/api/jobs/active");
inline const QString kUsers = QStringLiteral("/api/users/online");
inline const QString kPushHealth = QStringLiteral("/api/push/health");

inline constexpr std::chrono::milliseconds kFastPeriod{3000};
inline constexpr std::chrono::milliseconds kSlowPeriod{10000};

// Size limits per answer. A real /stats is a few KiB (four 30-sample series and a dozen sensors); the
// lists are a few hundred bytes per job or user. Each limit leaves a wide margin while a broken or
// hostile appliance costs at most that much per poll (several polls may be under way at once).
inline constexpr qint64 kStatsLimitBytes = 1024 * 1024;
inline constexpr qint64 kServicesLimitBytes = 256 * 1024;
inline constexpr qint64 kJobsLimitBytes = 1024 * 1024;
inline constexpr qint64 kUsersLimitBytes = 1024 * 1024;
inline constexpr qint64 kPushHealthLimitBytes = 64 * 1024;

} // namespace statusapi

#pragma once

#include "CompanionAccess.h"
#include "DevboxOptions.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>

// The live dashboard's JSON, behind CompanionAccess, every value a smooth function of how long the
// devbox has run (its monotonic clock), so that polls see it move:
//   GET /stats               gauges (percent), memory and disk sizes, uptime, GPU temperature and
//                            power, six temperature sensors (not in alphabetical order) and the last
//                            30 samples (one every 2 s) of the cpu, gpu, mem and swap series
//   GET /service-statuses    service key -> {"state"}, not in alphabetical order, one state changing
//   GET /api/jobs/active     {"jobs": [...]}: a job starts every 20 s and runs 30 s (every third one
//                            10 s, so a quiet spell comes once a minute); "started_at" in seconds
//   GET /api/users/online    {"users": [...]}: the devbox's users, the second with an empty display name
//   GET /api/push/health     {"configured": true, "devices": 2}
// Member order is kept on the wire (ordered_json): clients show sensors and services in it.
class StatusApi {
public:
    explicit StatusApi(const DevboxOptions &options);

    void addRoutes(httplib::Server &server, const CompanionAccess &access);

private:
    double secondsRunning() const;
    nlohmann::ordered_json stats(double t) const;
    nlohmann::ordered_json services(double t) const;
    nlohmann::ordered_json jobs(double t) const;
    nlohmann::ordered_json users() const;

    const DevboxOptions &m_options;
    const std::chrono::steady_clock::time_point m_started;
    const double m_startedEpochSeconds;
};

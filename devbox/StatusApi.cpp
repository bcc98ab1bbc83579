/*
 * Serves dashboard JSON computed purely from the seconds since construction, so repeated polls see
 * values drift without any stored state. Each route reads secondsRunning once and passes that t to
 * a builder. stats, services and jobs are deterministic functions of t, while users reflects the
 * configured user list. Gauges are sums of sine waves, clamped and rounded to tenths, and history
 * samples fall on 2-second steps. Every route sits behind the access guard.
 */
#include "StatusApi.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kHistorySamples = 30;
constexpr double kSampleSeconds = 2;
constexpr double kJobEverySeconds = 20;
constexpr double kJobSeconds = 30;
constexpr double kShortJobSeconds = 10;
// The box had been up this long when the devbox started: 3d 4h 12m.
constexpr long kUptimeBaseSeconds = ((3 * 24 + 4) * 60 + 12) * 60;
constexpr double kMemoryTotalGb = 64;
constexpr double kDiskTotalGb = 1863;
constexpr const char *kJson = "application/json";

double wave(double t, double periodSeconds, double phase = 0)
{
    return std::sin(2 * kPi * t / periodSeconds + phase);
}

double tenths(double value)
{
    return std::round(value * 10) / 10;
}

// Clamps to 0..100 before rounding: 100.04 becomes 100, and -1 becomes 0.
double percent(double value)
{
    return tenths(std::clamp(value, 0.0, 100.0));
}

// The gauges as functions of time: the CPU swings from about 6 % to 98 %, so it crosses 70 and 90.
double cpuAt(double t)
{
    return percent(52 + 42 * wave(t, 90) + 4 * wave(t, 7));
}
double gpuAt(double t)
{
    return percent(40 + 30 * wave(t, 150, 1));
}
double memoryUsedGbAt(double t)
{
    // Used memory stays within 8.5..16.5 GB of 64, so mem hovers between about 13 and 26 percent.
    return tenths(12.5 + 4 * wave(t, 300, 0.5));
}
double memAt(double t)
{
    return percent(memoryUsedGbAt(t) / kMemoryTotalGb * 100);
}
double swapAt(double t)
{
    return percent(8 + 6 * wave(t, 240, 2));
}

std::string uptimeText(long seconds)
{
    // Counts whole minutes only: the base of 274320 s is 4572 min, shown as 3d 4h 12m.
    const long minutes = seconds / 60;
    return std::to_string(minutes / (24 * 60)) + "d " + std::to_string(minutes / 60 % 24) + "h "
        + std::to_string(minutes % 60) + "m";
}

std::string displayName(const std::string &user)
{
    std::string name = user;
    if (!name.empty())
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string dump(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
} // namespace

// m_options is held by reference, so the options must outlive this object. The wall-clock time is
// captured once, so every started_at shares one base.
StatusApi::StatusApi(const DevboxOptions &options)
    : m_options(options)
    , m_started(std::chrono::steady_clock::now())
    , m_startedEpochSeconds(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count())
{
}

double StatusApi::secondsRunning() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
}

nlohmann::ordered_json StatusApi::stats(double t) const
{
    nlohmann::ordered_json history = nlohmann::ordered_json::object();
    const std::pair<const char *, double (*)(double)> series[] = {
        {"cpu", cpuAt}, {"gpu", gpuAt}, {"mem", memAt}, {"swap", swapAt}};
    // Samples snap to the last 2-second boundary, so polls within one step return identical
    // history. At t = 65.3 the 30 points run from t = 6 to t = 64. Early on they reach back to
    // negative times, which the sine formulas accept.
    const double lastSample = std::floor(t / kSampleSeconds) * kSampleSeconds;
    for (const auto &[name, at] : series) {
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        for (int i = kHistorySamples - 1; i >= 0; --i)
            values.push_back(at(lastSample - i * kSampleSeconds));
        history[name] = values;
    }
    // Disk use grows by 0.1 GB per minute from 640 GB, which is about 34.4 percent at start.
    const double diskUsedGb = tenths(640 + t / 600);
    return {
        {"cpu_percent", cpuAt(t)},
        {"gpu_percent", gpuAt(t)},
        {"memory_percent", memAt(t)},
        {"swap_percent", swapAt(t)},
        {"disk_percent", percent(diskUsedGb / kDiskTotalGb * 100)},
        {"memory_used_gb", memoryUsedGbAt(t)},
        {"memory_total_gb", int(kMemoryTotalGb)},
        {"disk_used_gb", diskUsedGb},
        {"disk_total_gb", int(kDiskTotalGb)},
        {"uptime", uptimeText(kUptimeBaseSeconds + long(t))},
        {"gpu_temp_c", tenths(61.5 + 4 * wave(t, 120, 0.3))},
        {"gpu_power_mw", long(std::lround(750 + 120 * wave(t, 45)))},
        {"temps_c",
         {{"nvme", tenths(44 + 3 * wave(t, 200))},
          {"cpu_package", tenths(58 + 12 * wave(t, 90))},
          {"gpu_hotspot", tenths(70 + 5 * wave(t, 120, 0.3))},
          {"board", tenths(38 + wave(t, 400))},
          {"ambient", tenths(24 + 0.5 * wave(t, 600))},
          {"vrm", tenths(52 + 6 * wave(t, 90, 0.5))}}},
        {"history", history},
    };
}

nlohmann::ordered_json StatusApi::services(double t) const
{
    // "acestep" restarts every minute: "starting" for its first 15 s.
    const bool restarting = std::fmod(t, 60) < 15;
    return {
        {"tts", {{"state", "started"}}},       {"acestep", {{"state", restarting ? "starting" : "started"}}},
        {"openwebui", {{"state", "started"}}}, {"sd", {{"state", "failed"}}},
        {"whisper", {{"state", "stopped"}}},   {"comfyui", {{"state", "started"}}},
    };
}

nlohmann::ordered_json StatusApi::jobs(double t) const
{
    static const char *const kTypes[] = {"music", "image", nullptr};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Job k starts at k x 20 s. Because jobs start 20 s apart and none lasts beyond 30 s, scanning
    // the last three indices covers every job that can still be running.
    const long newest = long(std::floor(t / kJobEverySeconds));
    for (long k = std::max(0L, newest - 2); k <= newest; ++k) {
        const double start = k * kJobEverySeconds;
        // Each job whose index leaves remainder 2 runs 10 s. At t = 55, job 1 (20..50) and job 2
        // (40..50) have both ended, and job 3 starts only at 60; this gives the once-a-minute
        // quiet spell.
        const double length = k % 3 == 2 ? kShortJobSeconds : kJobSeconds;
        if (t < start || t >= start + length)
            continue;
        // Owners rotate through the configured users by job index; with no users, every job
        // belongs to demo.
        const size_t owner = m_options.users.empty() ? 0 : size_t(k) % m_options.users.size();
        const std::string user = m_options.users.empty() ? "demo" : m_options.users[owner].first;
        nlohmann::ordered_json job{{"id", "job-" + std::to_string(k)}};
        // The jobs with index remainder 2, which are also the short ones, have a null type.
        const char *type = kTypes[k % 3];
        job["type"] = type ? nlohmann::ordered_json(type) : nlohmann::ordered_json(nullptr);
        // Owner index 1 gets an empty display name, matching users(). With no users the owner is
        // 0, so demo becomes Demo.
        job["display_name"] = owner == 1 ? std::string() : displayName(user);
        job["username"] = user;
        // A real with a fraction, as the appliance sends it.
        job["started_at"] = m_startedEpochSeconds + start + 0.25;
        list.push_back(job);
    }
    return {{"jobs", list}};
}

nlohmann::ordered_json StatusApi::users() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < m_options.users.size(); ++i) {
        const std::string &name = m_options.users[i].first;
        list.push_back({{"display_name", i == 1 ? std::string() : displayName(name)}, {"username", name}});
    }
    return {{"users", list}};
}

void StatusApi::addRoutes(httplib::Server &server, const CompanionAccess &access)
{
    using httplib::Request;
    using httplib::Response;
    // Each handler reads the clock when it is called, so two routes polled together can see
    // slightly different t.
    server.Get("/stats", access.guard([this](const Request &, Response &response) {
        response.set_content(dump(stats(secondsRunning())), kJson);
    }));
    server.Get("/service-statuses", access.guard([this](const Request &, Response &response) {
        response.set_content(dump(services(secondsRunning())), kJson);
    }));
    server.Get("/api/jobs/active", access.guard([this](const Request &, Response &response) {
        response.set_content(dump(jobs(secondsRunning())), kJson);
    }));
    server.Get("/api/users/online", access.guard([this](const Request &, Response &response) {
        response.set_content(dump(users()), kJson);
    }));
    server.Get("/api/push/health", access.guard([](const Request &, Response &response) {
        response.set_content(R"({"configured":true,"devices":2})", kJson);
    }));
}

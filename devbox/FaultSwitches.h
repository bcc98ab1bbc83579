#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// How chosen paths misbehave while the devbox runs, switched by the development endpoint
//   POST /dev/fault  {"path": "/stats", "mode": …, …}   sets the fault of one path (exact path, any
//                    method, the query ignored) until it is cleared; mode "clear" clears it
//   DELETE /dev/fault?path=/stats                       clears one path; without path, every one
// answered from loopback peers only (403 otherwise), with no key or session, never faulted itself.
// Modes:
//   status   "status" (default 500) with a JSON ("type": "json", the default) or HTML ("html") body;
//            "body" replaces the default one
//   page     200 with the sign-in page; "blank_line": true puts "\n\n" before it
//   body     200 with "body" as "content_type" (default application/json)
//   cut      the normal answer's headers (its full Content-Length), then "bytes" bytes of its body
//            (without "bytes": half of it; a streamed answer with a length too), then the connection closes
//   reset    the connection is reset (RST), no answer
//   garbage  bytes that are not HTTP, then the connection closes
//   drop     the connection closes without an answer
//   stall    nothing until the fault is cleared or changed (or the devbox stops), then the answer
//            the path has by then
//   no-range, no-length, change   the normal answer, marked for its handler to act on (music tracks:
//            see MusicApi.h); other paths answer as usual
// Thread-safe: the HTTP library serves on a pool of threads.
class FaultSwitches {
public:
    static constexpr const char *kPath = "/dev/fault";
    using PageFor = std::function<std::string(const std::string &path)>;

    explicit FaultSwitches(PageFor signInPage);

    void addRoutes(httplib::Server &server);

    // Before routing: waits out a stall, then answers for a fault that replaces the answer (status,
    // page, body, and the connection enders, whose end comes in finish()). True when it answered.
    bool answer(const httplib::Request &request, httplib::Response &response);
    // The mode of the fault an answer follows (empty for a normal answer), for the log.
    static std::string modeOf(const httplib::Response &response);
    // Just before the answer goes out (after it was logged): cuts its body or ends the connection
    // as its fault says.
    static void finish(const httplib::Request &request, httplib::Response &response);

    // Ends every stall, for shutting down.
    void stop();

private:
    struct Fault {
        std::string mode;
        int status = 500;
        bool html = false;
        std::optional<std::string> body;
        std::string contentType = "application/json";
        std::optional<size_t> bytes; // cut: none is half the body
        bool blankLine = false;
    };

    static std::optional<Fault> parse(const nlohmann::json &request, std::string *error);
    void set(const httplib::Request &request, httplib::Response &response);
    void clear(const httplib::Request &request, httplib::Response &response);

    PageFor m_signInPage;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Fault> m_faults; // path -> fault
    std::atomic<bool> m_stopping{false};
};

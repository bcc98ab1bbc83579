/*
 * Makes chosen paths misbehave on demand, with one map from exact path to Fault shared by every
 * server thread under m_mutex. set() and clear() edit that map from the loopback-only endpoint and
 * wake m_changed. answer() runs before routing: it waits out a stall, then either writes a
 * replacing answer or only marks the response with private headers. finish() runs after the
 * request was logged, reads and strips those headers, and cuts the body or hands the connection to
 * connection::end. stop() wakes every stalled request so shutdown is not held up.
 */
#include "FaultSwitches.h"

#include "ConnectionSocket.h"
#include "Loopback.h"
#include "RequestLog.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {
// The fault an answer follows, from answer() to finish() on the same response; never sent.
constexpr const char *kModeHeader = "X-Devbox-Fault";
// Holds the cut byte count as decimal text from answer() to finish(), which erases it before
// anything is sent.
constexpr const char *kBytesHeader = "X-Devbox-Fault-Bytes";
// Longer paths are rejected by set() with the generic 400.
constexpr size_t kMaxPathBytes = 2048;
constexpr size_t kMaxBodyBytes = 1024 * 1024;
constexpr const char *kJson = "application/json";
constexpr const char *kHtml = "text/html; charset=utf-8";

// "clear" is missing here because set() handles it before parse() is called.
const char *const kModes[] = {"status", "page",  "body",     "cut",       "reset", "garbage",
                              "drop",   "stall", "no-range", "no-length", "change"};
// Modes that let the normal answer through, marked for a later step (finish(), or the path's handler).
const char *const kMarkingModes[] = {"cut", "no-range", "no-length", "change"};

// The replace handler turns invalid UTF-8 in echoed text into replacement characters instead of
// letting dump() throw.
void reply(httplib::Response &response, int status, const nlohmann::json &body)
{
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

// The development endpoint answers this machine only.
bool fromLoopback(const httplib::Request &request, httplib::Response &response)
{
    // Only the peer address counts; no key or session is looked at.
    if (devbox::isLoopbackAddress(request.remote_addr))
        return true;
    reply(response, 403, {{"error", "development endpoint, loopback only"}});
    return false;
}

// Replaces the body with one that stops after `keep` bytes (none: half of it): the library then sends
// the headers (the Content-Length of the whole body), those bytes, and closes the connection.
void cutBody(httplib::Response &response, std::optional<size_t> keepBytes)
{
    if (response.body.empty()) {
        // A streamed answer of a known length stops the same way; one without a length goes out whole.
        if (!response.content_provider_ || response.content_length_ == 0 || response.is_chunked_content_provider_)
            return;
        const size_t keep = keepBytes.value_or(response.content_length_ / 2);
        // With a length of 1000 and no bytes, keep is 500: a first call (0, 4096) passes (0, 500)
        // to the inner provider, and the next call at offset 500 returns false.
        response.content_provider_ = [inner = std::move(response.content_provider_), keep](size_t offset, size_t length,
                                                                                           httplib::DataSink &sink) {
            if (offset >= keep)
                return false;
            return inner(offset, std::min(length, keep - offset), sink);
        };
        return;
    }
    // A 10-byte body without bytes keeps 5, while Content-Length still says 10.
    const size_t keep = keepBytes.value_or(response.body.size() / 2);
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    // Erased first because set_header adds a header rather than replacing it, which would leave
    // two Content-Length values.
    response.headers.erase("Content-Length");
    response.set_header("Content-Length", std::to_string(body->size()));
    response.content_length_ = body->size();
    response.content_provider_ = [body, keep](size_t offset, size_t length, httplib::DataSink &sink) {
        if (offset >= keep)
            return false;
        // A keep larger than the body sends the whole body, since the library never asks past its
        // length.
        return sink.write(body->data() + offset, std::min(length, keep - offset));
    };
}
} // namespace

FaultSwitches::FaultSwitches(PageFor signInPage)
    : m_signInPage(std::move(signInPage))
{
}

// Absent fields keep the Fault defaults; each present field is checked, so "bytes": -1 or
// "status": "500" is refused with the reason in *error.
std::optional<FaultSwitches::Fault> FaultSwitches::parse(const nlohmann::json &request, std::string *error)
{
    Fault fault;
    fault.mode = request.value("mode", "");
    if (std::find(std::begin(kModes), std::end(kModes), fault.mode) == std::end(kModes)) {
        *error = "mode: one of status, page, body, cut, reset, garbage, drop, stall, no-range, no-length, change, "
                 "clear";
        return std::nullopt;
    }
    if (const auto status = request.find("status"); status != request.end()) {
        if (!status->is_number_integer() || *status < 100 || *status > 599) {
            *error = "status: a number from 100 to 599";
            return std::nullopt;
        }
        fault.status = status->get<int>();
    }
    const std::string type = request.value("type", "json");
    if (type != "json" && type != "html") {
        *error = "type: json or html";
        return std::nullopt;
    }
    fault.html = type == "html";
    if (const auto body = request.find("body"); body != request.end()) {
        if (!body->is_string() || body->get_ref<const std::string &>().size() > kMaxBodyBytes) {
            *error = "body: a text of at most 1 MiB";
            return std::nullopt;
        }
        fault.body = body->get<std::string>();
    }
    // Any string is taken as the content type without checking.
    fault.contentType = request.value("content_type", std::string(kJson));
    if (const auto bytes = request.find("bytes"); bytes != request.end()) {
        if (!bytes->is_number_unsigned()) {
            *error = "bytes: a whole number, 0 or more";
            return std::nullopt;
        }
        fault.bytes = bytes->get<size_t>();
    }
    fault.blankLine = request.value("blank_line", false);
    return fault;
}

// Any exception, from malformed JSON, a missing or non-string path, or a check below, ends in the
// same 400.
void FaultSwitches::set(const httplib::Request &request, httplib::Response &response)
{
    if (!fromLoopback(request, response))
        return;
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(request.body);
        const std::string path = body.at("path").get<std::string>();
        // The endpoint's own path is refused, so no fault can ever be recorded for it.
        if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes || path == kPath)
            throw std::invalid_argument("path");
        // Clearing through POST skips parse(), so fields other than path are ignored.
        if (body.value("mode", "") == "clear") {
            std::lock_guard lock(m_mutex);
            m_faults.erase(path);
        } else {
            std::string error;
            const auto fault = parse(body, &error);
            if (!fault)
                return reply(response, 400, {{"error", error}});
            std::lock_guard lock(m_mutex);
            m_faults[path] = *fault;
        }
        // Sent after the lock is released, so a stalled request wakes and rechecks its path right
        // away.
        m_changed.notify_all();
        reply(response, 200, {{"path", path}, {"mode", body.value("mode", "")}});
    } catch (const std::exception &) {
        reply(response, 400, {{"error", "want a JSON object with path (an absolute path, not /dev/fault) and mode"}});
    }
}

void FaultSwitches::clear(const httplib::Request &request, httplib::Response &response)
{
    if (!fromLoopback(request, response))
        return;
    // A missing path parameter reads as empty and clears every fault.
    const std::string path = request.get_param_value("path");
    {
        std::lock_guard lock(m_mutex);
        if (path.empty())
            m_faults.clear();
        else
            m_faults.erase(path);
    }
    m_changed.notify_all();
    reply(response, 200, {{"path", path}, {"mode", "clear"}});
}

void FaultSwitches::addRoutes(httplib::Server &server)
{
    server.Post(kPath,
                [this](const httplib::Request &request, httplib::Response &response) { set(request, response); });
    server.Delete(kPath,
                  [this](const httplib::Request &request, httplib::Response &response) { clear(request, response); });
}

bool FaultSwitches::answer(const httplib::Request &request, httplib::Response &response)
{
    std::optional<Fault> fault;
    {
        // Held across the stall; the condition variable releases it while waiting, so set() and
        // clear() can still run.
        std::unique_lock lock(m_mutex);
        const auto stalled = [&] {
            const auto found = m_faults.find(request.path);
            // After stop() this is false even though the stall entry stays in the map.
            return !m_stopping && found != m_faults.end() && found->second.mode == "stall";
        };
        if (stalled()) {
            // Tests wait for this line to know the request is held, rather than for a while.
            std::cout << "orvane-devbox: stalling " + RequestLog::printable(request.method) + ' '
                    + RequestLog::printable(request.path) + '\n'
                      << std::flush;
            // Woken on every change: a cleared path leaves no fault and the normal answer follows,
            // while a stall switched to another mode takes that mode below.
            m_changed.wait(lock, [&] { return !stalled(); });
        }
        // The mode check keeps a stall that ended through stop() from being treated as a replacing
        // fault.
        if (const auto found = m_faults.find(request.path); found != m_faults.end() && found->second.mode != "stall")
            fault = found->second;
    }
    if (!fault)
        return false;
    response.set_header(kModeHeader, fault->mode);
    // These modes let routing go on, so the path's handler or finish() acts on the header.
    if (std::find(std::begin(kMarkingModes), std::end(kMarkingModes), fault->mode) != std::end(kMarkingModes)) {
        if (fault->bytes)
            response.set_header(kBytesHeader, std::to_string(*fault->bytes));
        return false; // the normal answer: cut in finish(), or changed by its handler
    }
    // Keeps a client cache from serving a fault answer once the fault is cleared.
    response.set_header("Cache-Control", "no-store");
    if (fault->mode == "status") {
        const std::string status = std::to_string(fault->status);
        response.status = fault->status;
        if (fault->html)
            response.set_content(fault->body.value_or("<!doctype html><html><body>Status " + status + "</body></html>"),
                                 kHtml);
        else
            response.set_content(fault->body.value_or(R"({"error":"HTTP )" + status + R"("})"), kJson);
    } else if (fault->mode == "page") {
        response.status = 200;
        response.set_content((fault->blankLine ? "\n\n" : "") + m_signInPage(request.path), kHtml);
    } else if (fault->mode == "body") {
        response.status = 200;
        response.set_content(fault->body.value_or(""), fault->contentType);
    } else {
        // Status 0 marks that nothing of this response should be sent; finish() then takes over
        // the connection.
        response.status = 0; // reset, garbage, drop: no answer at all, ended in finish()
    }
    return true;
}

std::string FaultSwitches::modeOf(const httplib::Response &response)
{
    return response.get_header_value(kModeHeader);
}

// Static: everything it needs travels in the response headers that answer() set.
void FaultSwitches::finish(const httplib::Request &request, httplib::Response &response)
{
    const std::string mode = modeOf(response);
    const std::string bytes = response.get_header_value(kBytesHeader);
    response.headers.erase(kModeHeader);
    response.headers.erase(kBytesHeader);
    if (mode == "cut") {
        // An empty header means bytes was never given, so half the body is kept.
        cutBody(response,
                bytes.empty() ? std::nullopt : std::optional<size_t>(std::strtoull(bytes.c_str(), nullptr, 10)));
        return;
    }
    std::optional<connection::Ending> ending;
    if (mode == "reset")
        ending = connection::Ending::Reset;
    else if (mode == "garbage")
        ending = connection::Ending::Garbage;
    else if (mode == "drop")
        ending = connection::Ending::Close;
    // If the connection cannot be reached, the client gets a 500 instead of the fault.
    if (ending && !connection::end(request, *ending))
        reply(response, 500, {{"error", "the fault could not reach the connection"}}); // not expected
}

void FaultSwitches::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so a request between its stall check and its wait cannot miss the
        // wake-up.
        m_stopping = true;
    }
    m_changed.notify_all();
}

#pragma once

#include <httplib.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

// Writes one JSON line per request (method, path decoded and as sent, URL query, headers; never the
// body) so tests can assert what the client sent, and a short line on standard output for the operator.
// Credentials never reach either: the values of the access key (header and "mkey"), Cookie,
// Set-Cookie, Authorization and Proxy-Authorization are replaced by "<hidden>". A request may carry
// any bytes at all: invalid UTF-8 is replaced in the JSON, and control characters never reach the
// console.
class RequestLog {
public:
    explicit RequestLog(const std::optional<std::string> &file);

    // Never throws: it runs on a server thread, where an escaping exception ends the process.
    // A request answered by a development fault names its mode ("fault"; status 0 when the
    // connection is ended without an answer).
    void record(const httplib::Request &request, int status, const std::string &fault = {}) noexcept;

    // Text safe to print on a terminal: control characters (C0, DEL, C1), invalid UTF-8 and
    // backslashes are written as \xNN escapes; everything else passes unchanged.
    static std::string printable(const std::string &text);

    // A handler whose bodies hold nothing secret (the agenda's records; never a password, a session id or
    // a file) hands the JSON body it read here, on the thread serving the request, for the log line that
    // follows: tests compare what a client wrote. Nothing else's body is ever logged.
    static void noteBody(std::string body);

private:
    std::mutex m_mutex;
    std::ofstream m_file;
};

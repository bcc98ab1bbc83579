#pragma once

#include <httplib.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>

// Writes one JSON line per request (method, path, query, headers) so tests can assert what the
// client sent. The access key's value never reaches the log: its header and "mkey" are replaced
// by "<hidden>".
class RequestLog {
public:
    explicit RequestLog(const std::optional<std::string> &file);

    void record(const httplib::Request &request, int status);

private:
    std::mutex m_mutex;
    std::ofstream m_file;
};

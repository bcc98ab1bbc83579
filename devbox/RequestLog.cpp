#include "RequestLog.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <strings.h>

namespace {
bool isKeyHeader(const std::string &name)
{
    return strcasecmp(name.c_str(), "X-OV-Zavudo-Key") == 0;
}
} // namespace

RequestLog::RequestLog(const std::optional<std::string> &file)
{
    if (file)
        m_file.open(*file, std::ios::app);
}

void RequestLog::record(const httplib::Request &request, int status)
{
    nlohmann::json headers = nlohmann::json::object();
    for (const auto &[name, value] : request.headers)
        headers[name] = isKeyHeader(name) ? "<hidden>" : value;
    nlohmann::json query = nlohmann::json::object();
    for (const auto &[name, value] : request.params)
        query[name] = name == "mkey" ? "<hidden>" : value;

    nlohmann::json line = {{"method", request.method}, {"path", request.path}, {"query", query},
                           {"headers", headers}, {"status", status}};
    const std::string text = line.dump();

    std::lock_guard lock(m_mutex);
    std::cout << request.method << ' ' << request.path << " -> " << status << std::endl;
    if (m_file.is_open())
        m_file << text << std::endl;
}

/*
 * Reads a write request's body through the server's content reader, keeping at most maxBytes, and
 * hands whatever it kept to the request log for this thread's next line.
 */
#include "RequestBody.h"

#include "RequestLog.h"

#include <cstdlib>

namespace devbox {
namespace {
constexpr size_t kMaxDrainBytes = 1024 * 1024;
}

RequestBody readLoggedBody(const httplib::Request &request, const httplib::ContentReader &reader,
                           httplib::Response &response, size_t maxBytes)
{
    RequestBody body;
    const std::string declared = request.get_header_value("Content-Length");
    // A declared length above 1 MiB is refused before anything is read, and the connection closes
    // after the answer instead of being drained.
    if (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > kMaxDrainBytes) {
        body.tooLarge = true;
        response.set_header("Connection", "close");
        return body;
    }
    size_t seen = 0;
    const bool read = reader([&](const char *data, size_t length) {
        seen += length;
        if (seen > maxBytes) {
            body.tooLarge = true;
            body.text.clear();
        } else {
            body.text.append(data, length);
        }
        // Returning false stops the reader once more than 1 MiB has arrived.
        return seen <= kMaxDrainBytes;
    });
    if (!read)
        response.set_header("Connection", "close");
    RequestLog::noteBody(body.text);
    return body;
}

} // namespace devbox

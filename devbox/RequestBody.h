#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace devbox {

struct RequestBody {
    std::string text;
    bool tooLarge = false; // past maxBytes: text is empty
};

// Reads a write request's body, at most maxBytes of it. A larger one is still read up to 1 MiB (and
// dropped), so that the 413 that follows reaches a client that is still sending; past that, or when
// the body did not arrive, the connection ends after the answer. The body goes to the request log's
// line (RequestLog::noteBody): only for handlers whose bodies hold nothing secret.
RequestBody readLoggedBody(const httplib::Request &request, const httplib::ContentReader &reader,
                           httplib::Response &response, size_t maxBytes);

} // namespace devbox

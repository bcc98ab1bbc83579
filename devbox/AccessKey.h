#pragma once

#include "Secrets.h"

#include <httplib.h>

#include <string>

namespace devbox {
// Whether a request carries the access key itself, as header X-OV-Zavudo-Key or query "mkey".
inline bool carriesAccessKey(const httplib::Request &request, const std::string &key)
{
    if (request.has_header("X-OV-Zavudo-Key") && sameSecret(request.get_header_value("X-OV-Zavudo-Key"), key))
        return true;
    return request.has_param("mkey") && sameSecret(request.get_param_value("mkey"), key);
}
} // namespace devbox

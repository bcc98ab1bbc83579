#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace devbox {
// Whether a peer address (as the HTTP library reports it: numeric IPv4 or IPv6) is this machine's
// loopback: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6. Parsed, not matched as text, so an
// odd spelling of an outside address never passes.
inline bool isLoopbackAddress(const std::string &address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}
} // namespace devbox

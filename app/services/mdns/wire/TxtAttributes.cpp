/*
 * Encodes a string map as TXT "key=value" strings and decodes such strings back to a map, dropping
 * what cannot round-trip.
 */
#include "TxtAttributes.h"

#include "DnsName.h"

#include <set>

namespace dnswire {

std::vector<std::string> encodeTxtAttributes(const std::map<std::string, std::string> &attributes)
{
    std::vector<std::string> strings;
    for (const auto &[key, value] : attributes) {
        // The 1 counts the '='. Key "a" with a 254-byte value needs 256 bytes and is skipped.
        if (key.empty() || key.find('=') != std::string::npos || key.size() + 1 + value.size() > 255)
            continue;
        strings.push_back(key + '=' + value);
    }
    // Reached for an empty map, or when every pair was skipped.
    if (strings.empty())
        strings.emplace_back();
    return strings;
}

std::map<std::string, std::string> decodeTxtAttributes(const std::vector<std::string> &strings)
{
    std::map<std::string, std::string> attributes;
    std::set<std::string> seen;
    for (const auto &s : strings) {
        if (s.empty() || s.front() == '=')
            continue;
        const auto eq = s.find('=');
        std::string key = s.substr(0, eq);
        // Keys are checked lowercased, so "Key" after "key" is dropped, while the map keeps the
        // first spelling as it came.
        if (!seen.insert(toAsciiLower(key)).second)
            continue;
        attributes.emplace(std::move(key), eq == std::string::npos ? std::string() : s.substr(eq + 1));
    }
    return attributes;
}

} // namespace dnswire

#pragma once

#include <map>
#include <string>
#include <vector>

namespace dnswire {

// DNS-SD key/value pairs in TXT character-strings (RFC 6763 §6).
// Encoding: "key=value" per pair; an empty map becomes the single empty string that RFC 6763
// §6.1 asks for. Pairs that cannot be encoded (empty key, key with '=', over 255 bytes) are skipped.
std::vector<std::string> encodeTxtAttributes(const std::map<std::string, std::string> &attributes);

// Decoding: the first occurrence of a key wins, keys compare without ASCII case, strings
// starting with '=' are ignored, and a key without '=' maps to "".
std::map<std::string, std::string> decodeTxtAttributes(const std::vector<std::string> &strings);

} // namespace dnswire

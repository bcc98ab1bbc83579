#pragma once

#include <sys/random.h>

#include <cstdlib>
#include <string>

namespace devbox {
// Compares without an early exit, so the answer time says nothing about the secret's content; it
// depends only on the expected value's length.
inline bool sameSecret(const std::string &given, const std::string &expected)
{
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        diff |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

// 32 random bytes from the kernel as 64 hex digits: cookie and session values.
inline std::string randomToken()
{
    constexpr size_t kTokenBytes = 32;
    unsigned char bytes[kTokenBytes];
    size_t filled = 0;
    while (filled < kTokenBytes) {
        const ssize_t got = ::getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (got <= 0)
            std::abort(); // a guessable session value would be worse than no appliance
        filled += size_t(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}
} // namespace devbox

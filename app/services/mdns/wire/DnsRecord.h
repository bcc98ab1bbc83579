#pragma once

#include "DnsName.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace dnswire {

namespace RrType {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t NSEC = 47;
inline constexpr std::uint16_t ANY = 255;
} // namespace RrType

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
// Top bit of the class: cache-flush in a record, unicast-response (QU) in a question (RFC 6762 §10.2, §5.4).
inline constexpr std::uint16_t kClassTopBit = 0x8000;

namespace Flags {
inline constexpr std::uint16_t Response = 0x8000;      // QR
inline constexpr std::uint16_t Authoritative = 0x0400; // AA, set in every mDNS response
inline constexpr std::uint16_t Truncated = 0x0200;     // TC
} // namespace Flags

struct PtrData {
    DnsName target;
    friend bool operator==(const PtrData &, const PtrData &) = default;
};

struct SrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    DnsName target;
    friend bool operator==(const SrvData &, const SrvData &) = default;
};

// The character-strings of a TXT record, each at most 255 bytes, as they were on the wire.
struct TxtData {
    std::vector<std::string> strings;
    friend bool operator==(const TxtData &, const TxtData &) = default;
};

struct AData {
    std::array<std::uint8_t, 4> address{};
    friend bool operator==(const AData &, const AData &) = default;
};

struct AaaaData {
    std::array<std::uint8_t, 16> address{};
    friend bool operator==(const AaaaData &, const AaaaData &) = default;
};

// Any other type: kept byte for byte so that it can be passed on or compared.
struct OpaqueData {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const OpaqueData &, const OpaqueData &) = default;
};

using RecordData = std::variant<PtrData, SrvData, TxtData, AData, AaaaData, OpaqueData>;

struct Question {
    DnsName name;
    std::uint16_t type = RrType::PTR;
    std::uint16_t qclass = kClassIn; // without the QU bit
    bool unicastResponse = false;    // QU bit
    friend bool operator==(const Question &, const Question &) = default;
};

struct ResourceRecord {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t rrclass = kClassIn; // without the cache-flush bit
    bool cacheFlush = false;
    std::uint32_t ttl = 0;
    RecordData data;
    friend bool operator==(const ResourceRecord &, const ResourceRecord &) = default;
};

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> authorities;
    std::vector<ResourceRecord> additionals;

    bool isResponse() const { return (flags & Flags::Response) != 0; }
    friend bool operator==(const Message &, const Message &) = default;
};

// Record constructors that pick the type from the data.
ResourceRecord makePtr(DnsName name, DnsName target, std::uint32_t ttl);
ResourceRecord makeSrv(DnsName name, DnsName target, std::uint16_t port, std::uint32_t ttl, bool cacheFlush);
ResourceRecord makeTxt(DnsName name, std::vector<std::string> strings, std::uint32_t ttl, bool cacheFlush);
ResourceRecord makeA(DnsName name, std::array<std::uint8_t, 4> address, std::uint32_t ttl, bool cacheFlush);
ResourceRecord makeAaaa(DnsName name, std::array<std::uint8_t, 16> address, std::uint32_t ttl, bool cacheFlush);

// Same owner, type, class and data, ignoring TTL and the cache-flush bit: "the same record"
// as caches and known-answer lists mean it. Names in the data compare without case.
bool sameRecord(const ResourceRecord &a, const ResourceRecord &b);

} // namespace dnswire

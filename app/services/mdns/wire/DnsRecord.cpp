/*
 * Builds class-IN resource records whose type follows from the data they carry, and compares two
 * records while ignoring TTL and cache-flush.
 */
#include "DnsRecord.h"

namespace dnswire {

ResourceRecord makePtr(DnsName name, DnsName target, std::uint32_t ttl)
{
    // PTR records are shared (many responders answer for one service type): never cache-flush.
    return ResourceRecord{std::move(name), RrType::PTR, kClassIn, false, ttl, PtrData{std::move(target)}};
}

// Priority and weight are always 0, so only the port and target tell one SRV record from another.
ResourceRecord makeSrv(DnsName name, DnsName target, std::uint16_t port, std::uint32_t ttl, bool cacheFlush)
{
    return ResourceRecord{std::move(name), RrType::SRV, kClassIn, cacheFlush, ttl,
                          SrvData{0, 0, port, std::move(target)}};
}

ResourceRecord makeTxt(DnsName name, std::vector<std::string> strings, std::uint32_t ttl, bool cacheFlush)
{
    return ResourceRecord{std::move(name), RrType::TXT, kClassIn, cacheFlush, ttl, TxtData{std::move(strings)}};
}

// The fixed-size arrays mean an A record always carries 4 address bytes and an AAAA record always
// carries 16.
ResourceRecord makeA(DnsName name, std::array<std::uint8_t, 4> address, std::uint32_t ttl, bool cacheFlush)
{
    return ResourceRecord{std::move(name), RrType::A, kClassIn, cacheFlush, ttl, AData{address}};
}

ResourceRecord makeAaaa(DnsName name, std::array<std::uint8_t, 16> address, std::uint32_t ttl, bool cacheFlush)
{
    return ResourceRecord{std::move(name), RrType::AAAA, kClassIn, cacheFlush, ttl, AaaaData{address}};
}

bool sameRecord(const ResourceRecord &a, const ResourceRecord &b)
{
    // TTL and cacheFlush are left out, so a record re-announced with a new TTL still matches;
    // equal types also mean the data variants hold the same alternative.
    return a.type == b.type && a.rrclass == b.rrclass && a.name == b.name && a.data == b.data;
}

} // namespace dnswire

#pragma once

#include "DnsRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One record as the cache holds it. Times are milliseconds on the caller's monotonic clock.
struct MdnsCachedRecord {
    dnswire::ResourceRecord record;
    std::int64_t receivedMs = 0;
    std::int64_t expiresMs = 0;
    std::uint32_t ttl = 0;    // as last received; 0 once a goodbye arrived
    int interfaceIndex = 0;   // where it arrived, for the scope of link-local addresses
    int refreshesDone = 0;    // refresh points (80/85/90/95 % of the TTL) already handed out
};

// The records learnt from responses, with their lifetimes (RFC 6762 §5.2, §10). It has no clock
// of its own: every call takes "now", so the program passes a monotonic clock and tests pass
// whatever time they like.
class MdnsCache {
public:
    static constexpr std::size_t kDefaultCapacity = 512;
    // Goodbyes and flushed records linger this long, so that a burst of packets that replaces a
    // record set does not make it vanish in between (RFC 6762 §10.1, §10.2).
    static constexpr std::int64_t kGraceMs = 1000;
    // Larger TTLs have the top bit set and count as 0, a goodbye (RFC 2181 §8): read as they are,
    // they would keep a record for some 68 years.
    static constexpr std::uint32_t kMaxTtl = 0x7FFFFFFF;

    explicit MdnsCache(std::size_t capacity = kDefaultCapacity);

    // Adds or refreshes one record received at nowMs. TTL 0 schedules removal of a known record
    // after the grace period. The cache-flush bit makes other records of the same name, type and
    // class, received more than the grace period ago, expire after the grace period. When full,
    // the record received longest ago is dropped, sparing those the eviction guard accepts; when
    // only those are left, a new record the guard does not accept is not stored.
    void insert(const dnswire::ResourceRecord &record, std::int64_t nowMs, int interfaceIndex = 0);
    // Records worth keeping over all others when the cache is full (those of instances someone is
    // waiting for). Called for each record each time something must go, so it should be cheap.
    void setEvictionGuard(std::function<bool(const dnswire::ResourceRecord &)> spare) { m_spare = std::move(spare); }
    // Removes and returns the records whose lifetime ended at or before nowMs.
    std::vector<MdnsCachedRecord> expire(std::int64_t nowMs);

    std::vector<const MdnsCachedRecord *> find(const dnswire::DnsName &name, std::uint16_t type) const;
    // Records to list as known answers in a query: those with more than half their TTL left (RFC 6762 §7.1).
    std::vector<dnswire::ResourceRecord> knownAnswers(const dnswire::DnsName &name, std::uint16_t type,
                                                      std::int64_t nowMs) const;
    // Records that crossed a refresh point by nowMs and that `wanted` accepts; the caller asks for
    // them again so that live records do not run out. Each point is handed out once.
    std::vector<dnswire::ResourceRecord> takeDueRefreshes(
        std::int64_t nowMs, const std::function<bool(const dnswire::ResourceRecord &)> &wanted);

    // The next time expire() or takeDueRefreshes() has something to do.
    std::optional<std::int64_t> nextDeadline() const;

    const std::vector<MdnsCachedRecord> &records() const { return m_records; }
    std::size_t size() const { return m_records.size(); }
    std::size_t capacity() const { return m_capacity; }
    void clear() { m_records.clear(); }

private:
    static std::int64_t refreshPointMs(const MdnsCachedRecord &entry, int step);
    // Frees one place for `incoming`; false when it should rather not be stored.
    bool makeRoomFor(const dnswire::ResourceRecord &incoming);

    std::size_t m_capacity;
    std::function<bool(const dnswire::ResourceRecord &)> m_spare;
    std::vector<MdnsCachedRecord> m_records;
};

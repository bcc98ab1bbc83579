/*
 * Keeps received records in one vector that every call scans linearly: insert adds, replaces or
 * shortens entries, expire removes those whose expiresMs has passed, and the refresh schedule is
 * derived from each entry's receivedMs and ttl rather than stored. Time enters only through the
 * nowMs arguments, so the caller drives expire and takeDueRefreshes off one clock and uses
 * nextDeadline to learn when to call again.
 */
#include "MdnsCache.h"

#include <algorithm>

using dnswire::ResourceRecord;

namespace {
// refreshPointMs turns these into milliseconds as ttl × 10 × percent: a TTL of 120 s gives points
// 96, 102, 108 and 114 s after receipt.
constexpr int kRefreshPercents[] = {80, 85, 90, 95};
constexpr int kRefreshSteps = 4;
} // namespace

// A capacity of 0 becomes 1, so a full cache always holds an entry for makeRoomFor to drop.
MdnsCache::MdnsCache(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void MdnsCache::insert(const ResourceRecord &received, std::int64_t nowMs, int interfaceIndex)
{
    ResourceRecord record = received;
    if (record.ttl > kMaxTtl)
        record.ttl = 0;
    auto existing = std::find_if(m_records.begin(), m_records.end(),
                                 [&](const MdnsCachedRecord &e) { return dnswire::sameRecord(e.record, record); });

    if (record.ttl == 0) {
        // A goodbye for a record we never had needs no entry; for one we have, it ends it shortly.
        if (existing != m_records.end()) {
            existing->ttl = 0;
            // std::min, so a repeated goodbye never pushes the end further out.
            existing->expiresMs = std::min(existing->expiresMs, nowMs + kGraceMs);
        }
        return;
    }

    if (record.cacheFlush) {
        for (auto &e : m_records) {
            // Only differing data of the same name, type and class heard more than kGraceMs ago:
            // records from the same burst survive each other's flush bit.
            if (e.record.type == record.type && e.record.rrclass == record.rrclass && e.record.name == record.name
                && !dnswire::sameRecord(e.record, record) && e.receivedMs < nowMs - kGraceMs) {
                e.expiresMs = std::min(e.expiresMs, nowMs + kGraceMs);
                e.ttl = 0;
            }
        }
    }

    // Replacing an entry restarts its lifetime and refresh points and takes the new interface. ttl
    // is at most kMaxTtl here, so ttl × 1000 fits in int64.
    MdnsCachedRecord entry{record, nowMs, nowMs + std::int64_t(record.ttl) * 1000, record.ttl, interfaceIndex, 0};
    if (existing != m_records.end()) {
        *existing = std::move(entry);
        return;
    }
    if (m_records.size() >= m_capacity && !makeRoomFor(entry.record))
        return;
    m_records.push_back(std::move(entry));
}

bool MdnsCache::makeRoomFor(const ResourceRecord &incoming)
{
    auto oldest = m_records.end();
    auto oldestSpared = m_records.end();
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        auto &slot = (m_spare && m_spare(it->record)) ? oldestSpared : oldest;
        if (slot == m_records.end() || it->receivedMs < slot->receivedMs)
            slot = it;
    }
    // No unspared entry was found, so every entry is spared; m_spare is set, since only it can put
    // an entry in oldestSpared, and the cache is not empty because it is full.
    if (oldest == m_records.end()) {
        // Everything left is spared: only another spared record may take a place.
        if (!m_spare(incoming))
            return false;
        oldest = oldestSpared;
    }
    m_records.erase(oldest);
    return true;
}

std::vector<MdnsCachedRecord> MdnsCache::expire(std::int64_t nowMs)
{
    std::vector<MdnsCachedRecord> gone;
    // stable_partition keeps the survivors in their order and moves the ended ones to the tail.
    auto keep = std::stable_partition(m_records.begin(), m_records.end(),
                                      [nowMs](const MdnsCachedRecord &e) { return e.expiresMs > nowMs; });
    std::move(keep, m_records.end(), std::back_inserter(gone));
    m_records.erase(keep, m_records.end());
    return gone;
}

std::vector<const MdnsCachedRecord *> MdnsCache::find(const dnswire::DnsName &name, std::uint16_t type) const
{
    std::vector<const MdnsCachedRecord *> out;
    for (const auto &e : m_records) {
        if (e.record.type == type && e.record.name == name)
            out.push_back(&e);
    }
    return out;
}

std::vector<ResourceRecord> MdnsCache::knownAnswers(const dnswire::DnsName &name, std::uint16_t type,
                                                    std::int64_t nowMs) const
{
    std::vector<ResourceRecord> out;
    for (const auto *e : find(name, type)) {
        const std::int64_t leftMs = e->expiresMs - nowMs;
        // Goodbyes (ttl 0) are never listed. Example: ttl 120 with 70 s left gives 140000 >
        // 120000, listed with TTL 70; with 50 s left it is not.
        if (e->ttl > 0 && leftMs * 2 > std::int64_t(e->ttl) * 1000) {
            ResourceRecord rr = e->record;
            rr.ttl = static_cast<std::uint32_t>(leftMs / 1000);
            rr.cacheFlush = false;
            out.push_back(std::move(rr));
        }
    }
    return out;
}

std::int64_t MdnsCache::refreshPointMs(const MdnsCachedRecord &entry, int step)
{
    return entry.receivedMs + std::int64_t(entry.ttl) * 10 * kRefreshPercents[step];
}

std::vector<ResourceRecord> MdnsCache::takeDueRefreshes(std::int64_t nowMs,
                                                       const std::function<bool(const ResourceRecord &)> &wanted)
{
    std::vector<ResourceRecord> due;
    for (auto &e : m_records) {
        if (e.ttl == 0 || e.refreshesDone >= kRefreshSteps || refreshPointMs(e, e.refreshesDone) > nowMs)
            continue;
        // Several points may have passed while the program slept: one query covers them all.
        while (e.refreshesDone < kRefreshSteps && refreshPointMs(e, e.refreshesDone) <= nowMs)
            ++e.refreshesDone;
        // The points are used up whether or not wanted accepts the record, so a record nobody
        // wants is not asked about again at the same point.
        if (wanted(e.record))
            due.push_back(e.record);
    }
    return due;
}

std::optional<std::int64_t> MdnsCache::nextDeadline() const
{
    std::optional<std::int64_t> next;
    auto consider = [&next](std::int64_t t) {
        if (!next || t < *next)
            next = t;
    };
    for (const auto &e : m_records) {
        consider(e.expiresMs);
        if (e.ttl > 0 && e.refreshesDone < kRefreshSteps)
            consider(refreshPointMs(e, e.refreshesDone));
    }
    return next;
}

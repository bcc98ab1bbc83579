/*
 * Filters incoming mDNS records down to the browsed service type before they reach the cache, and
 * keeps the list of hosts whose addresses the wanted instances need. store() makes two passes over
 * a response: the first caches the PTR, SRV and TXT records that are of class IN and in scope. The
 * second runs only if the packet carried A or AAAA records, and caches those whose name is an SRV
 * target somewhere in the cache. setWantedInstances() and store() both rebuild the wanted hosts
 * from the cache's SRV records, so isWanted() reflects the SRV targets as of the last rebuild.
 */
#include "MdnsServiceScope.h"

#include "MdnsCache.h"

#include <algorithm>
#include <string>
#include <unordered_set>

using namespace dnswire;

namespace {

bool isAddress(const ResourceRecord &record)
{
    return record.type == RrType::A || record.type == RrType::AAAA;
}

} // namespace

void MdnsServiceScope::setWantedInstances(std::vector<DnsName> instances, const MdnsCache &cache)
{
    m_wantedInstances = std::move(instances);
    updateWantedHosts(cache);
}

void MdnsServiceScope::clear()
{
    m_serviceName = {};
    m_wantedInstances.clear();
    m_wantedHosts.clear();
}

void MdnsServiceScope::store(const Message &response, MdnsCache &cache, std::int64_t nowMs, int interfaceIndex)
{
    // Both sections are walked twice. The first pass stores SRV records, so an SRV in this packet
    // is already cached when the second pass checks addresses against SRV targets.
    const auto sections = {&response.answers, &response.additionals};
    bool hasAddresses = false;
    for (const auto *section : sections) {
        for (const auto &rr : *section) {
            if (rr.rrclass != kClassIn)
                continue;
            // Addresses are only noted in this pass, never cached; isInScope() would reject them
            // anyway.
            if (isAddress(rr))
                hasAddresses = true;
            else if (isInScope(rr))
                cache.insert(rr, nowMs, interfaceIndex);
        }
    }
    // A packet with no A or AAAA records needs no host lookup, so the cache scan below is skipped.
    if (!hasAddresses)
        return;

    // Everything in the cache is in scope, so every SRV there, this packet's included, names a
    // host whose addresses we may need.
    std::unordered_set<std::string> hosts;
    for (const auto &entry : cache.records()) {
        if (const auto *srv = std::get_if<SrvData>(&entry.record.data))
            hosts.insert(srv->target.key());
    }
    if (hosts.empty())
        return;
    // Rebuilt after the first pass, so SRV records this packet just stored for wanted instances
    // already make their hosts wanted.
    updateWantedHosts(cache);
    for (const auto *section : sections) {
        for (const auto &rr : *section) {
            // Names are matched by key() against the SRV targets collected above; an address for
            // any other name is dropped.
            if (rr.rrclass == kClassIn && isAddress(rr) && hosts.count(rr.name.key()))
                cache.insert(rr, nowMs, interfaceIndex);
        }
    }
}

bool MdnsServiceScope::isInScope(const ResourceRecord &record) const
{
    // With no service name (before one is set, or after clear()) nothing is in scope, not even the
    // SRV and TXT records of wanted instances.
    if (m_serviceName.empty())
        return false;
    switch (record.type) {
    case RrType::PTR: {
        const auto *ptr = std::get_if<PtrData>(&record.data);
        // For service name _x._tcp.local, a PTR named _x._tcp.local that points at a._x._tcp.local
        // is kept; a PTR pointing outside the service, or named otherwise, is not.
        return ptr && record.name == m_serviceName && ptr->target.isChildOf(m_serviceName);
    }
    case RrType::SRV:
    case RrType::TXT:
        return record.name.isChildOf(m_serviceName) || isWantedInstance(record.name);
    default:
        return false;
    }
}

bool MdnsServiceScope::isWanted(const ResourceRecord &record) const
{
    switch (record.type) {
    case RrType::PTR: {
        const auto *ptr = std::get_if<PtrData>(&record.data);
        return ptr && isWantedInstance(ptr->target);
    }
    case RrType::SRV:
    case RrType::TXT:
        return isWantedInstance(record.name);
    case RrType::A:
    case RrType::AAAA:
        // Only hosts known at the last updateWantedHosts() count, so a host whose SRV arrived
        // since then is not wanted yet.
        return std::find(m_wantedHosts.begin(), m_wantedHosts.end(), record.name) != m_wantedHosts.end();
    default:
        return false;
    }
}

bool MdnsServiceScope::isWantedInstance(const DnsName &name) const
{
    return std::find(m_wantedInstances.begin(), m_wantedInstances.end(), name) != m_wantedInstances.end();
}

void MdnsServiceScope::updateWantedHosts(const MdnsCache &cache)
{
    // Rebuilt from scratch each time; an instance with several SRV records adds every target, and
    // duplicates are kept.
    m_wantedHosts.clear();
    for (const auto &instance : m_wantedInstances) {
        for (const auto *srv : cache.find(instance, RrType::SRV)) {
            if (const auto *data = std::get_if<SrvData>(&srv->record.data))
                m_wantedHosts.push_back(data->target);
        }
    }
}

#pragma once

#include "DnsRecord.h"

#include <cstdint>
#include <vector>

class MdnsCache;

// Which records of a response concern the one service type being browsed. Every responder on the
// link multicasts its answers to everybody, so most of what arrives is about printers, speakers and
// hosts we never asked for; only this selection goes into the cache, and a flood of it cannot push
// out the records of our own service:
//   - PTR records of the service name that name one of its instances;
//   - SRV and TXT records of its instances (names one label below the service name), and of the
//     instances someone asked to resolve, which may be of another type;
//   - A and AAAA records of names that are SRV targets of those, cached or in the same packet.
// Among what is kept, the records of instances someone asked to resolve go last when the cache is
// full (see isWanted()), so that a flood of made-up instances of our own type does not cost them.
class MdnsServiceScope {
public:
    void setServiceName(const dnswire::DnsName &serviceName) { m_serviceName = serviceName; }
    const dnswire::DnsName &serviceName() const { return m_serviceName; }
    // The instances someone is waiting to have resolved. `cache` gives their current SRV targets.
    void setWantedInstances(std::vector<dnswire::DnsName> instances, const MdnsCache &cache);
    void clear();

    // Stores into `cache` what of the response's answers and additionals is in scope: the PTR,
    // SRV and TXT records first, so that addresses of a host named by an SRV in the same packet
    // (usually in its additionals) find that SRV already there.
    void store(const dnswire::Message &response, MdnsCache &cache, std::int64_t nowMs, int interfaceIndex);

    // A PTR, SRV or TXT record of the service or of a wanted instance.
    bool isInScope(const dnswire::ResourceRecord &record) const;
    // A record of an instance someone asked to resolve: its PTR, SRV, TXT or its host's addresses.
    bool isWanted(const dnswire::ResourceRecord &record) const;

private:
    bool isWantedInstance(const dnswire::DnsName &name) const;
    void updateWantedHosts(const MdnsCache &cache);

    dnswire::DnsName m_serviceName;
    std::vector<dnswire::DnsName> m_wantedInstances;
    // SRV targets of the wanted instances, as of the last look at the cache.
    std::vector<dnswire::DnsName> m_wantedHosts;
};

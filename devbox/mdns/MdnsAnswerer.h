#pragma once

#include "DnsRecord.h"
#include "MdnsAnnouncement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Decides what the responder says: its records, announcements, goodbyes and the answer to each
// query. No sockets here, so every rule can be checked with plain messages.
class MdnsAnswerer {
public:
    static constexpr std::uint16_t kPort = 5353;
    // RFC 6762 §10: records that carry a host name live 120 s, the others 75 minutes.
    static constexpr std::uint32_t kHostTtl = 120;
    static constexpr std::uint32_t kOtherTtl = 4500;
    // Legacy unicast answers must not be cached longer than this (RFC 6762 §6.7).
    static constexpr std::uint32_t kLegacyTtlCap = 10;

    struct Reply {
        dnswire::Message message;
        bool unicast = false; // to the query's sender; otherwise to the group
    };

    // Builds the record set; check error() before use.
    explicit MdnsAnswerer(const MdnsAnnouncement &announcement);

    // Empty when the announcement is usable, else why not.
    const std::string &error() const { return m_error; }

    // All records with their normal TTLs, or TTL 0 for the goodbye.
    dnswire::Message announcement() const;
    dnswire::Message goodbye() const;

    // The reply to a message received from sourcePort, if any. A query from a port other than 5353
    // is a one-shot (legacy) query and gets a unicast DNS answer that echoes its id and questions.
    // A query whose answered questions all carry the QU bit gets a unicast reply; others go to
    // the group. Answers the querier listed as known (with at least half our TTL) are left out.
    std::optional<Reply> answer(const dnswire::Message &query, std::uint16_t sourcePort) const;

    const dnswire::DnsName &instanceName() const { return m_instance; }
    const dnswire::DnsName &hostName() const { return m_host; }

private:
    std::vector<dnswire::ResourceRecord> recordsFor(const dnswire::Question &question) const;
    std::vector<dnswire::ResourceRecord> allRecords() const;

    std::string m_error;
    dnswire::DnsName m_serviceName;
    dnswire::DnsName m_instance;
    dnswire::DnsName m_host;
    dnswire::DnsName m_servicesEnumeration;
    dnswire::ResourceRecord m_ptr;
    dnswire::ResourceRecord m_enumerationPtr;
    dnswire::ResourceRecord m_srv;
    dnswire::ResourceRecord m_txt;
    dnswire::ResourceRecord m_a;
};

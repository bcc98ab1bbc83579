/*
 * Turns an MdnsAnnouncement into a fixed set of DNS-SD records and decides what to send for each
 * received message. The constructor validates the announcement, keeps only the first problem in
 * m_error and, when there is one, builds no records; answer() then stays silent. allRecords()
 * feeds both announcement() and goodbye(), while answer() runs recordsFor() on every question,
 * merges the results, drops records the querier already knows, adds the records it will ask for
 * next and reshapes the reply for legacy queriers.
 */
#include "MdnsAnswerer.h"

#include "DnsBuilder.h"
#include "TxtAttributes.h"

#include <arpa/inet.h>

#include <algorithm>

using namespace dnswire;

MdnsAnswerer::MdnsAnswerer(const MdnsAnnouncement &a)
{
    // With the default "_orvane-edge._tcp" this gives three labels (type, protocol, "local"),
    // which is the minimum the check below demands.
    auto service = DnsName::fromText(a.serviceType + ".local");
    auto host = DnsName::fromText(a.hostName);
    // The default "orvane-devbox.local" already ends in "local" (compared ignoring ASCII case) and
    // is kept as it is; a bare "devbox" becomes "devbox.local", the two labels required further
    // down.
    if (host && !host->labels.empty() && !equalsIgnoreAsciiCase(host->labels.back(), "local"))
        host->labels.push_back("local");
    std::array<std::uint8_t, 4> address{};
    // The checks run in order and the chain stops at the first failure, so m_error names only one
    // problem.
    if (!service || service->labels.size() < 3) {
        m_error = "invalid service type: " + a.serviceType;
    } else if (a.instanceName.empty() || a.instanceName.size() > kMaxLabelLength
               || !service->prepended(a.instanceName).isValid()) {
        m_error = "invalid instance name: " + a.instanceName;
    } else if (!host || host->labels.size() < 2 || !host->isValid()) {
        m_error = "invalid host name: " + a.hostName;
    } else if (inet_pton(AF_INET, a.ipv4.c_str(), address.data()) != 1) {
        m_error = "invalid IPv4 address: " + a.ipv4;
    } else if (a.port == 0) {
        m_error = "no port";
    }
    if (!m_error.empty())
        return;
    m_serviceName = *service;
    m_instance = service->prepended(a.instanceName);
    m_host = *host;
    m_servicesEnumeration = *DnsName::fromText("_services._dns-sd._udp.local");
    // SRV, TXT and A belong to this responder alone, so they carry cache-flush (RFC 6762 §10.2);
    // PTRs are shared among every instance of the type and never do.
    m_ptr = makePtr(m_serviceName, m_instance, kOtherTtl);
    // Answered only when asked for: allRecords() leaves it out, so announcements and goodbyes
    // never carry it.
    m_enumerationPtr = makePtr(m_servicesEnumeration, m_serviceName, kOtherTtl);
    m_srv = makeSrv(m_instance, m_host, a.port, kHostTtl, true);
    m_txt = makeTxt(m_instance, encodeTxtAttributes(a.txt), kOtherTtl, true);
    m_a = makeA(m_host, address, kHostTtl, true);
}

std::vector<ResourceRecord> MdnsAnswerer::allRecords() const
{
    // Order PTR, SRV, TXT, A; the same set serves the announcement and the goodbye.
    return {m_ptr, m_srv, m_txt, m_a};
}

Message MdnsAnswerer::announcement() const
{
    return makeResponse(allRecords());
}

Message MdnsAnswerer::goodbye() const
{
    auto records = allRecords();
    // TTL 0 tells every cache to drop the record at once.
    for (auto &rr : records)
        rr.ttl = 0;
    return makeResponse(std::move(records));
}

std::vector<ResourceRecord> MdnsAnswerer::recordsFor(const Question &q) const
{
    std::vector<ResourceRecord> out;
    if (q.qclass != kClassIn && q.qclass != kClassAny)
        return out;
    // An ANY question matches every type, so an ANY question for the instance name returns both
    // SRV and TXT.
    auto wants = [&q](std::uint16_t type) { return q.type == type || q.type == RrType::ANY; };
    if (q.name == m_serviceName && wants(RrType::PTR))
        out.push_back(m_ptr);
    if (q.name == m_servicesEnumeration && wants(RrType::PTR))
        out.push_back(m_enumerationPtr);
    if (q.name == m_instance) {
        if (wants(RrType::SRV))
            out.push_back(m_srv);
        if (wants(RrType::TXT))
            out.push_back(m_txt);
    }
    if (q.name == m_host && wants(RrType::A))
        out.push_back(m_a);
    return out;
}

std::optional<MdnsAnswerer::Reply> MdnsAnswerer::answer(const Message &query, std::uint16_t sourcePort) const
{
    // Nothing is answered when the record set was never built, or when the message is itself a
    // response.
    if (!m_error.empty() || query.isResponse())
        return std::nullopt;
    // Standard mDNS queriers send from 5353; any other source port marks a one-shot resolver.
    const bool legacy = sourcePort != kPort;
    auto contains = [](const std::vector<ResourceRecord> &list, const ResourceRecord &rr) {
        return std::any_of(list.begin(), list.end(), [&rr](const ResourceRecord &x) { return sameRecord(x, rr); });
    };
    // RFC 6762 §7.1: the querier already holds these with at least half their lifetime left.
    auto known = [&query](const ResourceRecord &rr) {
        return std::any_of(query.answers.begin(), query.answers.end(), [&rr](const ResourceRecord &k) {
            // Widened to 64 bits so doubling a TTL near 2^32 cannot wrap. Example: our PTR has
            // 4500; a known answer with 2250 suppresses it (4500 >= 4500), one with 2249 does not.
            return sameRecord(k, rr) && std::uint64_t(k.ttl) * 2 >= rr.ttl;
        });
    };

    std::vector<ResourceRecord> answers;
    // Questions that produce nothing new leave this unchanged, so only the QU bits of answered
    // questions decide the destination.
    bool allUnicast = true;
    for (const auto &q : query.questions) {
        bool answered = false;
        for (auto &rr : recordsFor(q)) {
            // A suppressed record does not count as an answer for this question.
            if (known(rr))
                continue;
            answered = true;
            // Two questions may yield the same record, such as a PTR question and an ANY question
            // for the service name; it is sent once.
            if (!contains(answers, rr))
                answers.push_back(std::move(rr));
        }
        if (answered && !q.unicastResponse)
            allUnicast = false;
    }
    // Everything was either unmatched or already known, so the querier gets no reply at all.
    if (answers.empty())
        return std::nullopt;

    // RFC 6763 §12: send along what the querier will ask for next.
    std::vector<ResourceRecord> additionals;
    auto add = [&](const ResourceRecord &rr) {
        if (!contains(answers, rr) && !contains(additionals, rr))
            additionals.push_back(rr);
    };
    // A PTR answer brings SRV, TXT and A along; an SRV answer alone brings only A. add() skips
    // anything already in either section.
    if (contains(answers, m_ptr)) {
        add(m_srv);
        add(m_txt);
        add(m_a);
    }
    if (contains(answers, m_srv))
        add(m_a);

    // Legacy queriers always get a unicast reply, whatever their QU bits.
    Reply reply{makeResponse(std::move(answers), std::move(additionals)), legacy || allUnicast};
    if (legacy) {
        // A one-shot resolver is a plain DNS client: it needs its id and question back, and
        // must see neither the cache-flush bit nor long TTLs (RFC 6762 §6.7).
        reply.message.id = query.id;
        reply.message.questions = query.questions;
        for (auto *section : {&reply.message.answers, &reply.message.additionals}) {
            for (auto &rr : *section) {
                rr.cacheFlush = false;
                // Both 120 and 4500 become 10; a TTL already lower is kept.
                rr.ttl = std::min(rr.ttl, kLegacyTtlCap);
            }
        }
        // The echoed questions lose their QU bit, since a plain DNS client does not expect it.
        for (auto &q : reply.message.questions)
            q.unicastResponse = false;
    }
    return reply;
}

// Test data shared by the cache and browser tests: the appliance "Zeta Box" as a responder announces
// it, and floods of other records as a busy or hostile network sends them.
#pragma once

#include "DnsBuilder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mdnsflood {

using namespace dnswire;

inline DnsName name(const std::string &text)
{
    return *DnsName::fromText(text);
}

inline const DnsName kService = name("_orvane-edge._tcp.local");
inline const DnsName kInstance = kService.prepended("Zeta Box");
inline const DnsName kHost = name("zeta-box.local");
inline constexpr std::array<std::uint8_t, 4> kAddress{127, 0, 0, 1};
inline constexpr std::array<std::uint8_t, 16> kAddress6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
inline constexpr int kRecordsPerPacket = 40;

inline ResourceRecord srv(const DnsName &instance, const DnsName &host)
{
    return makeSrv(instance, host, 8123, 120, true);
}

// As responders send it: the PTR answers, the rest rides along in the additionals.
inline Message applianceResponse()
{
    return makeResponse({makePtr(kService, kInstance, 4500)},
                        {srv(kInstance, kHost), makeTxt(kInstance, {"app=dezadazodu", "ver=1"}, 4500, true),
                         makeA(kHost, kAddress, 120, true), makeAaaa(kHost, kAddress6, 120, true)});
}

enum class Flood { OtherServices, RandomNames, OtherHosts, OwnType };

// Made-up address data; nothing is ever sent to it.
inline std::array<std::uint8_t, 4> addressOf(int i)
{
    return {10, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
}

// At least `count` records of one kind, kRecordsPerPacket to a packet.
inline std::vector<Message> flood(Flood kind, int count)
{
    std::vector<Message> packets;
    Message current = makeResponse({});
    int added = 0;
    auto add = [&](ResourceRecord rr) {
        current.answers.push_back(std::move(rr));
        ++added;
        if (current.answers.size() == std::size_t(kRecordsPerPacket)) {
            packets.push_back(std::move(current));
            current = makeResponse({});
        }
    };
    for (int i = 0; added < count; ++i) {
        const std::string n = std::to_string(i);
        switch (kind) {
        case Flood::OtherServices: {
            const DnsName type = name(i % 2 ? "_ipp._tcp.local" : "_raop._udp.local");
            const DnsName instance = type.prepended("Device " + n);
            const DnsName host = name("device-" + n + ".local");
            add(makePtr(type, instance, 4500));
            add(srv(instance, host));
            add(makeTxt(instance, {"rp=printers/" + n}, 4500, true));
            add(makeA(host, addressOf(i), 120, true));
            break;
        }
        case Flood::RandomNames: {
            const std::string label = "r" + std::to_string(std::uint32_t(i) * 2654435761u);
            // Near misses of our own names among them: two labels below the type, or beside it.
            add(makeTxt(name(label + ".x._orvane-edge._tcp.local"), {"a=1"}, 4500, false));
            add(makePtr(name(label + "._tcp.local"), name("Zeta Box." + label + "._tcp.local"), 4500));
            add(makePtr(kService, name(label + ".local"), 4500));
            add(srv(name(label + "._orvane-edge._udp.local"), kHost));
            add(makeA(name(label + ".zeta-box.local"), addressOf(i), 120, false));
            break;
        }
        case Flood::OtherHosts:
            add(makeA(name("host-" + n + ".local"), addressOf(i), 120, true));
            break;
        case Flood::OwnType: {
            const DnsName instance = kService.prepended("Bogus " + n);
            const DnsName host = name("bogus-" + n + ".local");
            add(makePtr(kService, instance, 4500));
            add(srv(instance, host));
            add(makeTxt(instance, {"app=dezadazodu"}, 4500, true));
            add(makeA(host, addressOf(i), 120, true));
            break;
        }
        }
    }
    if (!current.answers.empty())
        packets.push_back(std::move(current));
    return packets;
}

} // namespace mdnsflood

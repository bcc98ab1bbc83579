#pragma once

#include <cstdint>
#include <map>
#include <string>

// What the development appliance publishes over multicast DNS: one DNS-SD instance and the
// address record of its host.
struct MdnsAnnouncement {
    std::string instanceName;                        // one label, may contain spaces and dots
    std::string serviceType = "_orvane-edge._tcp";   // without ".local"
    std::string hostName = "orvane-devbox.local";    // ".local" is added when missing
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;
    std::string ipv4 = "127.0.0.1";                  // published in the A record
    // Where the responder listens and sends. Loopback by default: the devbox is a test peer and
    // must not talk on a real network unless asked to.
    std::string interfaceAddress = "127.0.0.1";
};

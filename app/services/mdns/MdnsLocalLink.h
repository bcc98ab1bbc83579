#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>

#include <vector>

// One interface the mDNS group is joined on, with the addresses that give its subnets.
struct MdnsLink {
    int index = 0;
    QList<QNetworkAddressEntry> addresses;
};

// Whether a datagram from `sender` that arrived on the interface with index `arrivalIndex` (0 when
// unknown) comes from the local link, the only place multicast DNS answers may come from (RFC 6762
// §11): a loopback sender, a sender on the subnet of one of `links`' routable addresses, or a
// link-local sender (fe80::/10, 169.254.0.0/16, never routed) that arrived on one of `links`. IPv4
// senders written as IPv4-mapped IPv6 addresses count as the IPv4 address they carry.
bool isFromLocalLink(const QHostAddress &sender, int arrivalIndex, const std::vector<MdnsLink> &links);

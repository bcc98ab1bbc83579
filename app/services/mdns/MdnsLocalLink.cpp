/*
 * Accepts a sender in three ways, in turn: a loopback address, a link-local address that arrived
 * on a joined interface, or an address inside the subnet of any non-link-local address of a joined
 * link; everything else is refused.
 */
#include "MdnsLocalLink.h"

#include <algorithm>

bool isFromLocalLink(const QHostAddress &sender, int arrivalIndex, const std::vector<MdnsLink> &links)
{
    QHostAddress address;
    bool isIpv4 = false;
    // Unwrapping IPv4-mapped IPv6 first lets the loopback and subnet tests compare IPv4 with IPv4;
    // a sender of neither protocol is refused.
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    if (isIpv4)
        address = QHostAddress(ipv4);
    else if (sender.protocol() == QAbstractSocket::IPv6Protocol)
        address = sender;
    else
        return false;

    if (address.isLoopback())
        return true;
    const bool arrivedOnLink = std::any_of(links.begin(), links.end(), [arrivalIndex](const MdnsLink &link) {
        return arrivalIndex > 0 && link.index == arrivalIndex;
    });
    if (address.isLinkLocal() && arrivedOnLink)
        return true;
    for (const auto &link : links) {
        for (const auto &entry : link.addresses) {
            const QHostAddress ip = entry.ip();
            // Every link has the same link-local prefix: it cannot tell which link a sender is on.
            if (ip.protocol() == address.protocol() && !ip.isLinkLocal() && entry.prefixLength() >= 0
                && address.isInSubnet(ip, entry.prefixLength()))
                return true;
        }
    }
    return false;
}

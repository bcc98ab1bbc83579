/*
 * Keeps one UDP socket per IP family on the shared mDNS port, joined to that family's group on
 * every up, multicast-capable interface that has an address of the family. A second socket per
 * family, on an ephemeral port, is created on first use for one-shot queries. open() builds the
 * families and the link list that isFromLocalLink() checks. A timer then runs rescanInterfaces(),
 * which leaves interfaces that are gone, joins new ones, opens a family that had no interface
 * before, and emits interfaceJoined(). Datagrams leave through datagramReceived() in bounded
 * batches; the rest is queued for a later event-loop turn, guarded by per-socket flags.
 */
#include "MdnsSocketSet.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

namespace {

bool usable(const QNetworkInterface &iface)
{
    const auto flags = iface.flags();
    // An interface needs both flags; one that is up but cannot multicast could not join the group.
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::CanMulticast);
}

bool hasAddressOf(const QNetworkInterface &iface, QAbstractSocket::NetworkLayerProtocol protocol)
{
    // Any address of the family counts, link-local included.
    for (const auto &entry : iface.addressEntries()) {
        if (entry.ip().protocol() == protocol)
            return true;
    }
    return false;
}

QList<QNetworkInterface> usableInterfaces()
{
    QList<QNetworkInterface> out;
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        if (usable(iface))
            out.append(iface);
    }
    return out;
}

bool hasCandidateFor(const QList<QNetworkInterface> &candidates, QAbstractSocket::NetworkLayerProtocol protocol)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [protocol](const QNetworkInterface &iface) { return hasAddressOf(iface, protocol); });
}

// The same interface in another enumeration. Indexes may be reused once an interface is gone, so
// the name has to match as well.
const QNetworkInterface *findSame(const QList<QNetworkInterface> &list, const QNetworkInterface &iface)
{
    for (const auto &candidate : list) {
        if (candidate.index() == iface.index() && candidate.name() == iface.name())
            return &candidate;
    }
    return nullptr;
}

} // namespace

QHostAddress MdnsSocketSet::ipv4Group()
{
    return QHostAddress(QStringLiteral("224.0.0.251"));
}

QHostAddress MdnsSocketSet::ipv6Group()
{
    return QHostAddress(QStringLiteral("ff02::fb"));
}

void MdnsSocketSet::LaterDeleter::operator()(QUdpSocket *socket) const
{
    // abort() releases the descriptor at once, while deleteLater() defers destroying the object to
    // the event loop, so a socket whose signal is still being handled is not destroyed under it.
    socket->abort();
    socket->deleteLater();
}

MdnsSocketSet::MdnsSocketSet(QObject *parent)
    : QObject(parent)
{
    m_rescanTimer.setInterval(kRescanIntervalMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, &MdnsSocketSet::rescanInterfaces);
}

MdnsSocketSet::~MdnsSocketSet()
{
    close();
}

bool MdnsSocketSet::open(QString *error)
{
    // Each open starts from nothing: sockets, links and the rescan timer of an earlier open() are
    // dropped first.
    close();
    const QList<QNetworkInterface> candidates = usableInterfaces();
    QString ipv4Error;
    QString ipv6Error;
    // The families succeed or fail independently. open() fails only when neither got a socket, and
    // then reports both reasons, e.g. "mDNS unavailable: IPv4: …; IPv6: …".
    openFamily(QHostAddress(QHostAddress::AnyIPv4), ipv4Group(), candidates, &ipv4Error);
    openFamily(QHostAddress(QHostAddress::AnyIPv6), ipv6Group(), candidates, &ipv6Error);
    if (m_families.empty()) {
        if (error)
            *error = tr("mDNS unavailable: %1; %2").arg(ipv4Error, ipv6Error);
        return false;
    }
    rebuildLinks();
    m_rescanTimer.start();
    return true;
}

bool MdnsSocketSet::openFamily(const QHostAddress &any, const QHostAddress &group,
                               const QList<QNetworkInterface> &candidates, QString *error)
{
    const auto protocol = any.protocol();
    const QString familyName =
        protocol == QAbstractSocket::IPv4Protocol ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
    // Until it works the socket is deleted directly: a socket whose bind failed keeps its
    // descriptor until deletion, and nothing can be reading from it yet.
    auto socket = std::make_unique<QUdpSocket>(this);
    QList<QNetworkInterface> joined;
    // Shared binding: a system mDNS daemon may already own port 5353.
    if (!socket->bind(any, kPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        *error = tr("%1: cannot bind port %2 (%3)").arg(familyName).arg(kPort).arg(socket->errorString());
        // The unique_ptr deletes the socket here directly, as the comment above allows.
        return false;
    }
    // Other queriers and responders on this host must hear us, and we them.
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    // RFC 6762 §11: packets go out with TTL / hop limit 255 so receivers can tell they are local.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    for (const auto &iface : candidates) {
        if (!hasAddressOf(iface, protocol))
            continue;
        // A failed join on one interface is skipped; the family is kept as long as at least one
        // join succeeds.
        if (socket->joinMulticastGroup(group, iface))
            joined.append(iface);
    }
    if (joined.isEmpty()) {
        *error = tr("%1: could not join %2 on any interface").arg(familyName, group.toString());
        return false;
    }
    QUdpSocket *raw = socket.get();
    // The raw pointer is captured because the unique_ptr is released below; close() disconnects
    // this connection.
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
    Family family;
    family.socket.reset(socket.release());
    family.group = group;
    family.interfaces = joined;
    m_families.push_back(std::move(family));
    return true;
}

int MdnsSocketSet::socketCount() const
{
    int count = 0;
    // The one-shot socket counts only once oneShotSocket() has created it.
    for (const auto &family : m_families)
        count += family.oneShot ? 2 : 1;
    return count;
}

void MdnsSocketSet::close()
{
    m_rescanTimer.stop();
    for (auto &family : m_families) {
        // Signals are disconnected before the sockets are dropped, so a socket awaiting deferred
        // deletion cannot call readPending() on a closed set.
        family.socket->disconnect(this);
        if (family.oneShot)
            family.oneShot->disconnect(this);
    }
    m_families.clear();
    m_links.clear();
}

void MdnsSocketSet::rescanInterfaces()
{
    // A closed set has no families and nothing to rescan.
    if (m_families.empty())
        return;
    const QList<QNetworkInterface> candidates = usableInterfaces();
    std::vector<int> joined;
    bool haveIpv4 = false;
    bool haveIpv6 = false;
    for (auto &family : m_families) {
        const auto protocol = family.group.protocol();
        (protocol == QAbstractSocket::IPv4Protocol ? haveIpv4 : haveIpv6) = true;
        QList<QNetworkInterface> kept;
        for (const auto &iface : std::as_const(family.interfaces)) {
            // A membership is kept only if the same interface (index and name) is still usable and
            // still has an address of this family.
            const QNetworkInterface *now = findSame(candidates, iface);
            if (now && hasAddressOf(*now, protocol)) {
                kept.append(*now); // with its current addresses, for the link check
                continue;
            }
            // Fails for an interface that is gone; the system dropped the membership with it.
            family.socket->leaveMulticastGroup(family.group, iface);
        }
        for (const auto &iface : candidates) {
            // Already-kept interfaces and interfaces without an address of this family are
            // skipped; only successful joins are reported.
            if (findSame(kept, iface) || !hasAddressOf(iface, protocol))
                continue;
            if (family.socket->joinMulticastGroup(family.group, iface)) {
                kept.append(iface);
                joined.push_back(iface.index());
            }
        }
        family.interfaces = kept;
    }
    // A family without any interface at open() gets its socket once it has one.
    auto reopen = [&](const QHostAddress &any, const QHostAddress &group) {
        QString ignored;
        // Tried only when some usable interface has an address of that family. The error is
        // discarded, and the attempt repeats on every rescan while the family is missing.
        if (hasCandidateFor(candidates, any.protocol()) && openFamily(any, group, candidates, &ignored)) {
            // openFamily() appends on success, so back() is the family just opened.
            for (const auto &iface : std::as_const(m_families.back().interfaces))
                joined.push_back(iface.index());
        }
    };
    if (!haveIpv4)
        reopen(QHostAddress(QHostAddress::AnyIPv4), ipv4Group());
    if (!haveIpv6)
        reopen(QHostAddress(QHostAddress::AnyIPv6), ipv6Group());
    // Links are rebuilt after every join and leave, so isFromLocalLink() sees the current
    // interfaces and addresses.
    rebuildLinks();

    // An interface joined by both families is reported once: IPv4 joins on 3 and IPv6 joins on 3
    // and 5 emit 3, then 5.
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    // A receiver may close or even delete the set.
    QPointer<MdnsSocketSet> self(this);
    for (int index : joined) {
        emit interfaceJoined(index);
        // A receiver that closed or deleted the set ends the loop; the remaining indexes are not
        // reported.
        if (!self || !isOpen())
            return;
    }
}

QStringList MdnsSocketSet::joinedInterfaceNames(QAbstractSocket::NetworkLayerProtocol family) const
{
    QStringList names;
    for (const auto &f : m_families) {
        if (f.group.protocol() != family)
            continue;
        for (const auto &iface : f.interfaces)
            names.append(iface.name());
    }
    return names;
}

bool MdnsSocketSet::isFromLocalLink(const QHostAddress &sender, int interfaceIndex) const
{
    return ::isFromLocalLink(sender, interfaceIndex, m_links);
}

void MdnsSocketSet::rebuildLinks()
{
    m_links.clear();
    for (const auto &family : m_families) {
        for (const auto &iface : family.interfaces) {
            // An interface in both families gets a single entry, from the first family listing it.
            const bool known = std::any_of(m_links.begin(), m_links.end(),
                                           [&iface](const MdnsLink &l) { return l.index == iface.index(); });
            if (!known)
                m_links.push_back(MdnsLink{iface.index(), iface.addressEntries()});
        }
    }
}

void MdnsSocketSet::sendMulticast(const QByteArray &datagram, int interfaceIndex)
{
    for (auto &family : m_families)
        sendFrom(family.socket.get(), family, datagram, interfaceIndex);
}

void MdnsSocketSet::sendOneShot(const QByteArray &datagram, int interfaceIndex)
{
    for (auto &family : m_families) {
        if (QUdpSocket *socket = oneShotSocket(family))
            sendFrom(socket, family, datagram, interfaceIndex);
    }
}

void MdnsSocketSet::sendFrom(QUdpSocket *socket, const Family &family, const QByteArray &datagram, int interfaceIndex)
{
    for (const auto &iface : family.interfaces) {
        // Index 0 means every joined interface of the family; otherwise only the matching one is
        // used.
        if (interfaceIndex != 0 && iface.index() != interfaceIndex)
            continue;
        // Set before each write, so each copy of the datagram leaves through that interface.
        socket->setMulticastInterface(iface);
        socket->writeDatagram(datagram, family.group, kPort);
    }
}

QUdpSocket *MdnsSocketSet::oneShotSocket(Family &family)
{
    // Created once per family and reused until close().
    if (family.oneShot)
        return family.oneShot.get();
    const QHostAddress any(family.group.protocol() == QAbstractSocket::IPv4Protocol ? QHostAddress::AnyIPv4
                                                                                    : QHostAddress::AnyIPv6);
    auto socket = std::make_unique<QUdpSocket>(this);
    // Port 0 lets the system choose a port. A query from a port other than 5353 gets its answers
    // sent back to that port, which is what makes one-shot queries work.
    if (!socket->bind(any, 0))
        return nullptr; // the family's own socket still carries every other query
    // Responders on this host must hear it too; the TTL as for every mDNS packet (RFC 6762 §11).
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    QUdpSocket *raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
    family.oneShot.reset(socket.release());
    return raw;
}

void MdnsSocketSet::readPending(QUdpSocket *socket)
{
    // At most kDatagramsPerTurn per call, so a flood of datagrams cannot hold the event loop.
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        // A receiver may close the set from inside the signal: stop as soon as the socket is closed.
        if (socket->state() != QAbstractSocket::BoundState || !socket->hasPendingDatagrams())
            return;
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            return;
        emit datagramReceived(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()),
                              int(datagram.interfaceIndex()));
    }
    // Anything left over is read on a later turn instead of in this one.
    if (socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams())
        queueRead(socket);
}

void MdnsSocketSet::queueRead(QUdpSocket *socket)
{
    bool *queued = readQueuedFlag(socket);
    // A null flag means the socket no longer belongs to the set; a set flag means a read is
    // already queued, so calls never stack.
    if (!queued || *queued)
        return;
    *queued = true;
    // Queued on the socket, so that the call goes away with it should it be deleted first.
    QMetaObject::invokeMethod(
        socket,
        [this, socket] {
            // The lookup is repeated because the set may have been closed or reopened in the
            // meantime; a socket no longer listed is not read.
            if (bool *flag = readQueuedFlag(socket)) {
                *flag = false;
                readPending(socket);
            }
        },
        Qt::QueuedConnection);
}

bool *MdnsSocketSet::readQueuedFlag(const QUdpSocket *socket)
{
    // open() and rescanInterfaces() create at most one family per protocol, so this search covers
    // at most two families.
    for (auto &family : m_families) {
        if (family.socket.get() == socket)
            return &family.readQueued;
        if (family.oneShot && family.oneShot.get() == socket)
            return &family.oneShotReadQueued;
    }
    return nullptr;
}

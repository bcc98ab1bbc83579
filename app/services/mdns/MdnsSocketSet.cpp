#include "MdnsSocketSet.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

namespace {

bool usable(const QNetworkInterface &iface)
{
    const auto flags = iface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::CanMulticast);
}

bool hasAddressOf(const QNetworkInterface &iface, QAbstractSocket::NetworkLayerProtocol protocol)
{
    for (const auto &entry : iface.addressEntries()) {
        if (entry.ip().protocol() == protocol)
            return true;
    }
    return false;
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
    socket->abort();
    socket->deleteLater();
}

MdnsSocketSet::MdnsSocketSet(QObject *parent) : QObject(parent) {}

MdnsSocketSet::~MdnsSocketSet()
{
    close();
}

bool MdnsSocketSet::open(QString *error)
{
    close();
    QList<QNetworkInterface> candidates;
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        if (usable(iface))
            candidates.append(iface);
    }
    QString ipv4Error;
    QString ipv6Error;
    openFamily(QHostAddress(QHostAddress::AnyIPv4), ipv4Group(), candidates, &ipv4Error);
    openFamily(QHostAddress(QHostAddress::AnyIPv6), ipv6Group(), candidates, &ipv6Error);
    if (m_families.empty()) {
        if (error)
            *error = tr("mDNS unavailable: %1; %2").arg(ipv4Error, ipv6Error);
        return false;
    }
    return true;
}

bool MdnsSocketSet::openFamily(const QHostAddress &any, const QHostAddress &group,
                               const QList<QNetworkInterface> &candidates, QString *error)
{
    const auto protocol = any.protocol();
    const QString familyName = protocol == QAbstractSocket::IPv4Protocol ? QStringLiteral("IPv4")
                                                                        : QStringLiteral("IPv6");
    // Until it works the socket is deleted directly: a socket whose bind failed keeps its
    // descriptor until deletion, and nothing can be reading from it yet.
    auto socket = std::make_unique<QUdpSocket>(this);
    QList<QNetworkInterface> joined;
    // Shared binding: a system mDNS daemon may already own port 5353.
    if (!socket->bind(any, kPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        *error = tr("%1: cannot bind port %2 (%3)").arg(familyName).arg(kPort).arg(socket->errorString());
        return false;
    }
    // Other queriers and responders on this host must hear us, and we them.
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    // RFC 6762 §11: packets go out with TTL / hop limit 255 so receivers can tell they are local.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    for (const auto &iface : candidates) {
        if (!hasAddressOf(iface, protocol))
            continue;
        if (socket->joinMulticastGroup(group, iface))
            joined.append(iface);
    }
    if (joined.isEmpty()) {
        *error = tr("%1: could not join %2 on any interface").arg(familyName, group.toString());
        return false;
    }
    QUdpSocket *raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
    Family family;
    family.socket.reset(socket.release());
    family.group = group;
    family.interfaces = joined;
    m_families.push_back(std::move(family));
    return true;
}

void MdnsSocketSet::close()
{
    for (auto &family : m_families) {
        family.socket->disconnect(this);
    }
    m_families.clear();
}

void MdnsSocketSet::sendMulticast(const QByteArray &datagram)
{
    for (auto &family : m_families) {
        for (const auto &iface : family.interfaces) {
            family.socket->setMulticastInterface(iface);
            family.socket->writeDatagram(datagram, family.group, kPort);
        }
    }
}

void MdnsSocketSet::readPending(QUdpSocket *socket)
{
    // A receiver may close the set from inside the signal: stop as soon as the socket is closed.
    while (socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        emit datagramReceived(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()),
                              int(datagram.interfaceIndex()));
    }
}

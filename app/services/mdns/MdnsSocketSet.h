#pragma once

#include "MdnsLocalLink.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class QUdpSocket;

// The multicast DNS sockets of one querier: one IPv4 and one IPv6 socket on port 5353, shared
// with any mDNS daemon on the machine, each joined to the mDNS group on every interface that is
// up and can multicast. Interfaces that come or go later are joined or left by rescanInterfaces(),
// which runs every kRescanIntervalMs. One-shot queries (sendOneShot()) leave from a socket of their
// own on an ephemeral port, opened at the first one. Nothing is opened before open(); close()
// releases every socket.
class MdnsSocketSet : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 5353;
    // Datagrams read from one socket in one go. The rest wait for a later turn of the event loop,
    // so that a flooded socket cannot keep timers, input and painting waiting.
    static constexpr int kDatagramsPerTurn = 16;
    // Qt reports no interface changes, so they are looked for this often; enumerating the
    // interfaces is one cheap call to the system.
    static constexpr int kRescanIntervalMs = 5000;
    static QHostAddress ipv4Group();
    static QHostAddress ipv6Group();

    explicit MdnsSocketSet(QObject *parent = nullptr);
    ~MdnsSocketSet() override;

    // Opens and joins what it can. Fails (with a reason in *error) only when no family works at
    // all; an IPv6 failure next to a working IPv4 socket is not an error.
    bool open(QString *error);
    void close();
    bool isOpen() const { return !m_families.empty(); }
    int socketCount() const;

    // Joins the group on interfaces that came up since the last look (opening the socket of a
    // family that had no interface until now) and leaves those that went down or away. Emits
    // interfaceJoined() for each interface joined. Does nothing while closed.
    void rescanInterfaces();
    // Names of the interfaces the group is joined on, for one family (diagnostics and tests).
    QStringList joinedInterfaceNames(QAbstractSocket::NetworkLayerProtocol family) const;
    // Whether a datagram from `sender` that arrived on the interface with index `interfaceIndex`
    // comes from the link of one of the joined interfaces.
    bool isFromLocalLink(const QHostAddress &sender, int interfaceIndex) const;

    // Sends one datagram to the mDNS group on every joined interface of every family, or only on
    // the interface with index `interfaceIndex` when that is not 0.
    void sendMulticast(const QByteArray &datagram, int interfaceIndex = 0);
    // The same, from a socket on an ephemeral port (RFC 6762 §5.1, §6.7): responders answer it
    // straight back by unicast to that port, where no other program on port 5353 can take the
    // answer, and without the delay they may add before a multicast one. The answers arrive
    // through datagramReceived() like all others.
    void sendOneShot(const QByteArray &datagram, int interfaceIndex = 0);

signals:
    void datagramReceived(const QByteArray &data, const QHostAddress &sender, quint16 senderPort, int interfaceIndex);
    // The group was joined on this interface by a rescan (for one family or both).
    void interfaceJoined(int interfaceIndex);

private:
    // Sockets are closed at once but deleted later: close() may run inside their own readyRead.
    // They are children of the set, so they go with it even if no event loop runs again.
    struct LaterDeleter {
        void operator()(QUdpSocket *socket) const;
    };
    struct Family {
        std::unique_ptr<QUdpSocket, LaterDeleter> socket;
        std::unique_ptr<QUdpSocket, LaterDeleter> oneShot; // on an ephemeral port, once needed
        QHostAddress group;
        QList<QNetworkInterface> interfaces; // the ones the group was joined on
        bool readQueued = false; // a read of the datagrams left over waits in the event loop
        bool oneShotReadQueued = false; // the same for the one-shot socket
    };

    bool openFamily(const QHostAddress &any, const QHostAddress &group, const QList<QNetworkInterface> &candidates,
                    QString *error);
    QUdpSocket *oneShotSocket(Family &family);
    void sendFrom(QUdpSocket *socket, const Family &family, const QByteArray &datagram, int interfaceIndex);
    void readPending(QUdpSocket *socket);
    void queueRead(QUdpSocket *socket);
    // The flag that says a read of this socket is queued; nullptr for a socket no longer in the set.
    bool *readQueuedFlag(const QUdpSocket *socket);
    void rebuildLinks();

    std::vector<Family> m_families;
    std::vector<MdnsLink> m_links; // the joined interfaces with their addresses
    QTimer m_rescanTimer;
};

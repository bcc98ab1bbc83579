#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>

#include <memory>
#include <vector>

class QUdpSocket;

// The multicast DNS sockets of one querier: one IPv4 and one IPv6 socket on port 5353, shared
// with any mDNS daemon on the machine, each joined to the mDNS group on every interface that is
// up and can multicast. Nothing is opened before open(); close() releases every socket.
class MdnsSocketSet : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 5353;
    static QHostAddress ipv4Group();
    static QHostAddress ipv6Group();

    explicit MdnsSocketSet(QObject *parent = nullptr);
    ~MdnsSocketSet() override;

    // Opens and joins what it can. Fails (with a reason in *error) only when no family works at
    // all; an IPv6 failure next to a working IPv4 socket is not an error.
    bool open(QString *error);
    void close();
    bool isOpen() const { return !m_families.empty(); }
    int socketCount() const { return int(m_families.size()); }

    // Sends one datagram to the mDNS group on every joined interface of every family.
    void sendMulticast(const QByteArray &datagram);

signals:
    void datagramReceived(const QByteArray &data, const QHostAddress &sender, quint16 senderPort,
                          int interfaceIndex);

private:
    // Sockets are closed at once but deleted later: close() may run inside their own readyRead.
    // They are children of the set, so they go with it even if no event loop runs again.
    struct LaterDeleter {
        void operator()(QUdpSocket *socket) const;
    };
    struct Family {
        std::unique_ptr<QUdpSocket, LaterDeleter> socket;
        QHostAddress group;
        QList<QNetworkInterface> interfaces; // the ones the group was joined on
    };

    bool openFamily(const QHostAddress &any, const QHostAddress &group,
                    const QList<QNetworkInterface> &candidates, QString *error);
    void readPending(QUdpSocket *socket);

    std::vector<Family> m_families;
};

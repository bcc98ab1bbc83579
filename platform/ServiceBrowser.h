#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// One DNS-SD service instance as a browser reports it. Fields that are not known yet are empty
// (a "found" event names the instance; a "resolved" event carries host, port, addresses and TXT).
struct ServiceInfo {
    QString name;          // instance name, e.g. "Orvane Edge"
    QString type;          // service type without ".local", e.g. "_orvane-edge._tcp"
    QString hostName;      // target host of the SRV record, e.g. "edge.local"
    int port = 0;
    QList<QHostAddress> addresses; // IPv4 first, then IPv6
    QMap<QString, QString> attributes; // TXT key/value pairs (a key without "=" maps to "")
};

// Browses one service type on the local network. Nothing is sent before start();
// after stop() no socket stays open. Events arrive on the thread that owns the object.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServiceBrowser() override = default;

    // Begins browsing for serviceType (e.g. "_orvane-edge._tcp"). On failure returns false and
    // puts a human-readable reason into *error.
    virtual bool start(const QString &serviceType, QString *error) = 0;
    // Asks for what is missing to resolve an instance reported by found(); resolved() follows.
    virtual void resolve(const ServiceInfo &service) = 0;
    // Ends browsing and closes every socket. Safe to call more than once.
    virtual void stop() = 0;

signals:
    void found(const platform::ServiceInfo &service);
    void resolved(const platform::ServiceInfo &service);
    void lost(const platform::ServiceInfo &service);
};

using ServiceBrowserFactory = std::function<std::unique_ptr<ServiceBrowser>()>;

} // namespace platform

Q_DECLARE_METATYPE(platform::ServiceInfo)

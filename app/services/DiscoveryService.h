#pragma once

#include "models/OrvaneServer.h"
#include "services/Clock.h"

#include "ServiceBrowser.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <QCoroTask>

#include <memory>

// Finds Orvane Edge appliances on the local network: browses "_orvane-edge._tcp" over mDNS, turns
// each resolved announcement into an appliance record and keeps the current set, telling its
// listeners (changed()) after every change. The scanning indication runs on the program's clock.
class DiscoveryService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kServiceType = "_orvane-edge._tcp";
    static constexpr const char *kFilterAttribute = "app";
    static constexpr const char *kAcceptedApp = "dezadazodu";
    static constexpr int kScanIndicationMs = 8000;

    explicit DiscoveryService(QObject *parent = nullptr);
    ~DiscoveryService() override;

    // Begins (or restarts) discovery with an empty list. Completes once browsing has started or
    // failed; a failure is logged and ends the scanning indication.
    QCoro::Task<> start();
    // Ends discovery; the list stays as it is.
    QCoro::Task<> stop();
    // Stops without waiting and drops every listener; the object is not used afterwards.
    void dispose();

    // Appliances in the order they were first found.
    QList<OrvaneServer> servers() const;
    bool scanning() const { return m_scanning; }

    // The record a resolved announcement stands for, or nothing when it is filtered out or has no
    // host. Port 80 is addressed on the secure gateway port 1337.
    static std::optional<OrvaneServer> recordFor(const platform::ServiceInfo &service);
    // The id a lost announcement removes, or nothing when it names no host.
    static std::optional<QString> idFor(const platform::ServiceInfo &service);

signals:
    void changed();

private:
    void stopNow();
    void setScanning(bool scanning);
    void onResolved(const platform::ServiceInfo &service);
    void onLost(const platform::ServiceInfo &service);
    static QString instanceKey(const platform::ServiceInfo &service);
    // True while some announced instance is listed under this id.
    bool idStillClaimed(const QString &id) const;
    void removeId(const QString &id);

    std::unique_ptr<platform::ServiceBrowser> m_browser;
    QList<QMetaObject::Connection> m_subscription;
    ClockTimer *m_scanTimer;
    QList<QString> m_order;
    QHash<QString, OrvaneServer> m_found;
    // Which id each announced instance is listed under: an instance that moves to another address
    // replaces its own card.
    QHash<QString, QString> m_idOfInstance;
    bool m_scanning = false;
};

#pragma once

#include "MdnsCache.h"
#include "MdnsServiceScope.h"
#include "ServiceBrowser.h"

#include "services/Clock.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class MdnsSocketSet;

// DNS-SD browsing over multicast DNS (RFC 6762 / RFC 6763), done by the program itself so that it
// behaves the same on every OS and needs no daemon. Single-threaded: all work happens in slots of
// the thread that owns the object, and nothing blocks.
//
// Browsing asks for "<type>.local" PTR records continuously: at once, then after 1 s, doubling up to
// kMaxQueryIntervalMs, and at once on an interface that comes up later. The queries at once are
// one-shot queries from an ephemeral port (MdnsSocketSet::sendOneShot): their answers come straight
// back to us, so an appliance announced long ago is listed as soon as it answers. Those answers live
// at most 10 s (RFC 6762 §6.7); the multicast query a second later brings the records again with their
// full TTL.
// Responses count only from port 5353 and from the local link. What of their answers and additional
// records concerns the browsed type (MdnsServiceScope) lands in a TTL cache; the set of PTR targets
// in that cache is the set of instances, so found() and lost() follow it. However many datagrams
// arrive, the cache is compared with the instances once per turn of the event loop.
// resolve() asks for the SRV, TXT and address records still missing and emits resolved() when it
// has SRV, TXT and at least one address. When no address arrives within kAddressWaitMs of the
// request, resolved() carries the host name alone (the consumer can still look the name up). After
// that, resolved() is emitted again whenever the resolved data change.
// stop() forgets everything silently; start() begins afresh.
// Its times (TTLs, query intervals, the address wait) run on the program's clock as it was when the
// browser was made.
class MdnsServiceBrowser : public platform::ServiceBrowser {
    Q_OBJECT
public:
    static constexpr int kFirstQueryIntervalMs = 1000;
    static constexpr int kMaxQueryIntervalMs = 60 * 60 * 1000;
    static constexpr int kAddressWaitMs = 3000;
    static constexpr int kMaxResolveQueries = 4;
    // Instances asked for by resolve() but never announced by a PTR are forgotten after this.
    static constexpr int kResolveGiveUpMs = 15000;

    explicit MdnsServiceBrowser(QObject *parent = nullptr);
    ~MdnsServiceBrowser() override;

    bool start(const QString &serviceType, QString *error) override;
    void resolve(const platform::ServiceInfo &service) override;
    void stop() override;

    bool isRunning() const { return m_running; }
    // Number of sockets currently open (diagnostics and tests).
    int openSocketCount() const;
    // How often the instances were compared with the cache so far (diagnostics and tests).
    quint64 reconcileCount() const { return m_reconciles; }

private:
    struct Instance {
        dnswire::DnsName fqdn;
        QString name;
        bool announced = false; // a PTR for it is in the cache
        platform::ServiceInfo last; // what lost() reports
        bool resolveWanted = false;
        std::optional<platform::ServiceInfo> lastResolved;
        qint64 resolveStartedMs = 0;
        qint64 nextResolveQueryMs = 0;
        int resolveQueries = 0;
        std::string addressQueriedFor; // host key whose addresses were asked for already
    };
    struct Snapshot {
        platform::ServiceInfo info;
        bool hasSrv = false;
        bool hasTxt = false;
        dnswire::DnsName target;
    };
    enum class Event { Found, Resolved, Lost };

    void onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort, int interfaceIndex);
    void onQueryTimer();
    void onInterfaceJoined(int interfaceIndex);
    void requestMaintenance();
    void runMaintenance();
    enum class Delivery { Multicast, OneShot };
    void sendBrowseQuery(Delivery delivery, int interfaceIndex = 0);
    void sendResolveQueries(Instance &instance, const Snapshot &snapshot, qint64 now);
    void sendQuestions(std::vector<dnswire::Question> questions, std::vector<dnswire::ResourceRecord> knownAnswers,
                       int interfaceIndex = 0, Delivery delivery = Delivery::Multicast);
    void updateWantedInstances();
    bool wantsRefresh(const dnswire::ResourceRecord &record) const;
    Snapshot snapshotOf(const Instance &instance) const;
    void reconcile();
    void scheduleMaintenance();
    qint64 nowMs() const { return m_clock.monotonic().count(); }

    Clock &m_clock;
    MdnsSocketSet *m_sockets;
    MdnsCache m_cache;
    MdnsServiceScope m_scope;
    ClockTimer *m_queryTimer;
    ClockTimer *m_maintenanceTimer;
    bool m_running = false;
    bool m_maintenanceQueued = false; // a runMaintenance() waits in the event loop
    quint64 m_reconciles = 0;
    quint64 m_generation = 0; // bumped by stop(), so work begun before it can tell
    QString m_serviceType;
    dnswire::DnsName m_serviceName;
    int m_queryIntervalMs = kFirstQueryIntervalMs;
    std::map<std::string, Instance> m_instances; // by lower-case instance FQDN
};

#include "MdnsServiceBrowser.h"

#include "DnsBuilder.h"
#include "DnsParser.h"
#include "MdnsSocketSet.h"
#include "TxtAttributes.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <set>

using namespace dnswire;

namespace {

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool sameInfo(const platform::ServiceInfo &a, const platform::ServiceInfo &b)
{
    return a.name == b.name && a.type == b.type && a.hostName == b.hostName && a.port == b.port
        && a.addresses == b.addresses && a.attributes == b.attributes;
}

QHostAddress addressOf(const MdnsCachedRecord &entry)
{
    if (const auto *a = std::get_if<AData>(&entry.record.data)) {
        const auto &b = a->address;
        return QHostAddress(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
    }
    if (const auto *aaaa = std::get_if<AaaaData>(&entry.record.data)) {
        QHostAddress address(aaaa->address.data());
        // A link-local address is only usable together with the interface it was learnt on.
        if (address.isLinkLocal() && entry.interfaceIndex > 0)
            address.setScopeId(QNetworkInterface::interfaceNameFromIndex(entry.interfaceIndex));
        return address;
    }
    return {};
}

} // namespace

MdnsServiceBrowser::MdnsServiceBrowser(QObject *parent)
    : platform::ServiceBrowser(parent)
    , m_clock(appclock::clock())
    , m_sockets(new MdnsSocketSet(this))
    , m_queryTimer(m_clock.newTimer(this))
    , m_maintenanceTimer(m_clock.newTimer(this))
{
    // The clock's timers are precise: expiry, which makes lost() fire, does not come early.
    m_queryTimer->setSingleShot(true);
    m_maintenanceTimer->setSingleShot(true);
    connect(m_queryTimer, &ClockTimer::timeout, this, &MdnsServiceBrowser::onQueryTimer);
    connect(m_maintenanceTimer, &ClockTimer::timeout, this, &MdnsServiceBrowser::runMaintenance);
    connect(m_sockets, &MdnsSocketSet::datagramReceived, this, &MdnsServiceBrowser::onDatagram);
    connect(m_sockets, &MdnsSocketSet::interfaceJoined, this, &MdnsServiceBrowser::onInterfaceJoined);
    m_cache.setEvictionGuard([this](const ResourceRecord &record) { return m_scope.isWanted(record); });
}

MdnsServiceBrowser::~MdnsServiceBrowser()
{
    stop();
}

int MdnsServiceBrowser::openSocketCount() const
{
    return m_sockets->socketCount();
}

bool MdnsServiceBrowser::start(const QString &serviceType, QString *error)
{
    stop();
    auto type = DnsName::fromText(serviceType.toStdString());
    if (!type || type->labels.size() < 2 || !type->labels.front().starts_with('_')) {
        if (error)
            *error = tr("Invalid service type \"%1\"").arg(serviceType);
        return false;
    }
    type->labels.push_back("local");
    if (!type->isValid()) {
        if (error)
            *error = tr("Invalid service type \"%1\"").arg(serviceType);
        return false;
    }
    QString socketError;
    if (!m_sockets->open(&socketError)) {
        if (error)
            *error = socketError;
        return false;
    }
    m_serviceType = serviceType;
    m_serviceName = *type;
    m_scope.setServiceName(m_serviceName);
    m_running = true;
    m_queryIntervalMs = kFirstQueryIntervalMs;
    // The first query is a one-shot query: asking for a unicast reply on port 5353 instead (the QU
    // bit) loses the answer whenever another program there gets it first (the system's own mDNS
    // service, another browser), and a multicast answer may come up to 120 ms late.
    sendBrowseQuery(Delivery::OneShot);
    m_queryTimer->start(std::chrono::milliseconds(m_queryIntervalMs));
    return true;
}

void MdnsServiceBrowser::stop()
{
    ++m_generation;
    m_running = false;
    m_queryTimer->stop();
    m_maintenanceTimer->stop();
    m_sockets->close();
    m_cache.clear();
    m_instances.clear();
    m_scope.clear();
}

void MdnsServiceBrowser::resolve(const platform::ServiceInfo &service)
{
    if (!m_running || service.name.isEmpty())
        return;
    DnsName serviceName = m_serviceName;
    if (!service.type.isEmpty()) {
        auto type = DnsName::fromText(service.type.toStdString());
        if (!type)
            return;
        type->labels.push_back("local");
        serviceName = *type;
    }
    const DnsName fqdn = serviceName.prepended(service.name.toStdString());
    if (!fqdn.isValid())
        return;
    auto &instance = m_instances[fqdn.key()];
    if (instance.fqdn.empty()) {
        instance.fqdn = fqdn;
        instance.name = service.name;
        instance.last.name = service.name;
        instance.last.type = service.type.isEmpty() ? m_serviceType : service.type;
    }
    const qint64 now = nowMs();
    instance.resolveWanted = true;
    // A new request is answered even when nothing changed since the last resolved().
    instance.lastResolved.reset();
    instance.resolveStartedMs = now;
    instance.nextResolveQueryMs = now;
    instance.resolveQueries = 0;
    instance.addressQueriedFor.clear();
    updateWantedInstances();
    // Answer from the event loop, never from inside the caller's own call.
    requestMaintenance();
}

void MdnsServiceBrowser::onQueryTimer()
{
    if (!m_running)
        return;
    sendBrowseQuery(Delivery::Multicast);
    m_queryIntervalMs = std::min(m_queryIntervalMs * 2, kMaxQueryIntervalMs);
    m_queryTimer->start(std::chrono::milliseconds(m_queryIntervalMs));
}

void MdnsServiceBrowser::onInterfaceJoined(int interfaceIndex)
{
    // A new link has not heard our question yet; like the first query, this one is a one-shot.
    if (m_running)
        sendBrowseQuery(Delivery::OneShot, interfaceIndex);
}

void MdnsServiceBrowser::sendBrowseQuery(Delivery delivery, int interfaceIndex)
{
    Question question{m_serviceName, RrType::PTR, kClassIn, false};
    sendQuestions({question}, m_cache.knownAnswers(m_serviceName, RrType::PTR, nowMs()), interfaceIndex, delivery);
}

void MdnsServiceBrowser::sendQuestions(std::vector<Question> questions, std::vector<ResourceRecord> knownAnswers,
                                       int interfaceIndex, Delivery delivery)
{
    if (questions.empty())
        return;
    Message query = makeQuery(std::move(questions));
    query.answers = std::move(knownAnswers);
    // A one-shot query carries an id, which its answer echoes (RFC 6762 §6.7); multicast ones carry 0.
    if (delivery == Delivery::OneShot)
        query.id = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    if (auto bytes = encodeMessage(query)) {
        const QByteArray datagram(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
        if (delivery == Delivery::OneShot)
            m_sockets->sendOneShot(datagram, interfaceIndex);
        else
            m_sockets->sendMulticast(datagram, interfaceIndex);
    }
}

void MdnsServiceBrowser::onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort,
                                    int interfaceIndex)
{
    if (!m_running)
        return;
    // Responses come from port 5353 and from the local link; anything else is not a multicast DNS
    // response (RFC 6762 §6, §11).
    if (senderPort != MdnsSocketSet::kPort || !m_sockets->isFromLocalLink(sender, interfaceIndex))
        return;
    const auto parsed =
        parseMessage(std::span(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())));
    // Queries, our own included, loop back to us: only responses teach us anything.
    if (!parsed.ok() || !parsed.message.isResponse())
        return;
    m_scope.store(parsed.message, m_cache, nowMs(), interfaceIndex);
    // A burst of datagrams is read in one go: the instances are compared with the cache once after it.
    requestMaintenance();
}

void MdnsServiceBrowser::requestMaintenance()
{
    if (m_maintenanceQueued)
        return;
    m_maintenanceQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_maintenanceQueued = false;
            runMaintenance();
        },
        Qt::QueuedConnection);
}

void MdnsServiceBrowser::updateWantedInstances()
{
    std::vector<DnsName> wanted;
    for (const auto &[key, instance] : m_instances) {
        if (instance.resolveWanted)
            wanted.push_back(instance.fqdn);
    }
    m_scope.setWantedInstances(std::move(wanted), m_cache);
}

bool MdnsServiceBrowser::wantsRefresh(const ResourceRecord &record) const
{
    if (record.type == RrType::PTR)
        return record.name == m_serviceName;
    for (const auto &[key, instance] : m_instances) {
        if (!instance.resolveWanted)
            continue;
        if ((record.type == RrType::SRV || record.type == RrType::TXT) && record.name == instance.fqdn)
            return true;
        if (record.type == RrType::A || record.type == RrType::AAAA) {
            for (const auto *srv : m_cache.find(instance.fqdn, RrType::SRV)) {
                if (std::get<SrvData>(srv->record.data).target == record.name)
                    return true;
            }
        }
    }
    return false;
}

MdnsServiceBrowser::Snapshot MdnsServiceBrowser::snapshotOf(const Instance &instance) const
{
    Snapshot s;
    s.info.name = instance.name;
    s.info.type = instance.last.type;
    const MdnsCachedRecord *best = nullptr;
    for (const auto *srv : m_cache.find(instance.fqdn, RrType::SRV)) {
        const auto &data = std::get<SrvData>(srv->record.data);
        // Lowest priority first (RFC 2782), then the newest: like TXT, a replaced SRV may linger.
        if (!best || data.priority < std::get<SrvData>(best->record.data).priority
            || (data.priority == std::get<SrvData>(best->record.data).priority && srv->receivedMs >= best->receivedMs))
            best = srv;
    }
    if (best) {
        const auto &srv = std::get<SrvData>(best->record.data);
        s.hasSrv = true;
        s.target = srv.target;
        s.info.hostName = fromUtf8(srv.target.toText());
        s.info.port = srv.port;
        QList<QHostAddress> v4;
        QList<QHostAddress> v6;
        for (const auto *a : m_cache.find(srv.target, RrType::A))
            v4.append(addressOf(*a));
        for (const auto *aaaa : m_cache.find(srv.target, RrType::AAAA))
            v6.append(addressOf(*aaaa));
        // Sorted, so that a change of order alone is not reported as new data.
        auto byText = [](const QHostAddress &a, const QHostAddress &b) { return a.toString() < b.toString(); };
        std::sort(v4.begin(), v4.end(), byText);
        std::sort(v6.begin(), v6.end(), byText);
        s.info.addresses = v4 + v6;
    }
    // An instance has one TXT record. A replaced one may linger for a while (cache-flush spares
    // records heard within the last second), so the newest wins.
    const MdnsCachedRecord *txt = nullptr;
    for (const auto *candidate : m_cache.find(instance.fqdn, RrType::TXT)) {
        if (!txt || candidate->receivedMs >= txt->receivedMs)
            txt = candidate;
    }
    if (txt) {
        s.hasTxt = true;
        for (const auto &[key, value] : decodeTxtAttributes(std::get<TxtData>(txt->record.data).strings))
            s.info.attributes.insert(fromUtf8(key), fromUtf8(value));
    }
    return s;
}

void MdnsServiceBrowser::sendResolveQueries(Instance &instance, const Snapshot &snapshot, qint64 now)
{
    std::vector<Question> questions;
    const bool complete = snapshot.hasSrv && snapshot.hasTxt && !snapshot.info.addresses.isEmpty();
    if (!complete && instance.resolveQueries < kMaxResolveQueries && now >= instance.nextResolveQueryMs) {
        if (!snapshot.hasSrv)
            questions.push_back({instance.fqdn, RrType::SRV, kClassIn, false});
        if (!snapshot.hasTxt)
            questions.push_back({instance.fqdn, RrType::TXT, kClassIn, false});
        if (snapshot.hasSrv && snapshot.info.addresses.isEmpty()) {
            questions.push_back({snapshot.target, RrType::A, kClassIn, false});
            questions.push_back({snapshot.target, RrType::AAAA, kClassIn, false});
            instance.addressQueriedFor = snapshot.target.key();
        }
        ++instance.resolveQueries;
        instance.nextResolveQueryMs = now + (qint64(kFirstQueryIntervalMs) << (instance.resolveQueries - 1));
    } else if (snapshot.hasSrv && snapshot.info.addresses.isEmpty()
               && instance.addressQueriedFor != snapshot.target.key()) {
        // The SRV just arrived without addresses: ask for them now rather than at the next retry.
        questions.push_back({snapshot.target, RrType::A, kClassIn, false});
        questions.push_back({snapshot.target, RrType::AAAA, kClassIn, false});
        instance.addressQueriedFor = snapshot.target.key();
    }
    sendQuestions(std::move(questions), {});
}

void MdnsServiceBrowser::runMaintenance()
{
    if (!m_running)
        return;
    const qint64 now = nowMs();
    m_cache.expire(now);
    std::vector<Question> refresh;
    for (const auto &rr : m_cache.takeDueRefreshes(now, [this](const ResourceRecord &r) { return wantsRefresh(r); })) {
        const bool known = std::any_of(refresh.begin(), refresh.end(),
                                       [&](const Question &q) { return q.type == rr.type && q.name == rr.name; });
        if (!known)
            refresh.push_back({rr.name, rr.type, kClassIn, false});
    }
    sendQuestions(std::move(refresh), {});
    reconcile();
}

void MdnsServiceBrowser::reconcile()
{
    ++m_reconciles;
    const qint64 now = nowMs();
    std::set<std::string> present;
    std::vector<std::pair<Event, platform::ServiceInfo>> events;

    for (const auto *ptr : m_cache.find(m_serviceName, RrType::PTR)) {
        const DnsName &target = std::get<PtrData>(ptr->record.data).target;
        if (!target.isChildOf(m_serviceName))
            continue;
        const std::string key = target.key();
        present.insert(key);
        auto &instance = m_instances[key];
        if (instance.fqdn.empty()) {
            instance.fqdn = target;
            instance.name = fromUtf8(target.labels.front());
            instance.last.name = instance.name;
            instance.last.type = m_serviceType;
        }
        if (!instance.announced) {
            instance.announced = true;
            events.emplace_back(Event::Found, instance.last);
        }
    }

    for (auto it = m_instances.begin(); it != m_instances.end();) {
        Instance &instance = it->second;
        if (instance.announced && !present.count(it->first)) {
            events.emplace_back(Event::Lost, instance.last);
            it = m_instances.erase(it);
            continue;
        }
        const Snapshot snapshot = snapshotOf(instance);
        if (snapshot.hasSrv) {
            instance.last.hostName = snapshot.info.hostName;
            instance.last.port = snapshot.info.port;
            if (!snapshot.info.addresses.isEmpty())
                instance.last.addresses = snapshot.info.addresses;
        }
        if (snapshot.hasTxt)
            instance.last.attributes = snapshot.info.attributes;
        if (instance.resolveWanted) {
            sendResolveQueries(instance, snapshot, now);
            const bool haveAddress = !snapshot.info.addresses.isEmpty();
            const bool waitedEnough = now >= instance.resolveStartedMs + kAddressWaitMs;
            const bool complete = snapshot.hasSrv && ((snapshot.hasTxt && haveAddress) || waitedEnough);
            if (complete && (!instance.lastResolved || !sameInfo(*instance.lastResolved, snapshot.info))) {
                instance.lastResolved = snapshot.info;
                events.emplace_back(Event::Resolved, snapshot.info);
            }
        }
        if (!instance.announced && !instance.lastResolved && now >= instance.resolveStartedMs + kResolveGiveUpMs) {
            it = m_instances.erase(it);
            continue;
        }
        ++it;
    }

    updateWantedInstances();
    scheduleMaintenance();

    // Signals go out last, with the state already consistent: a receiver may call resolve(),
    // stop() or even delete us, and both cases must end the loop cleanly.
    QPointer<MdnsServiceBrowser> self(this);
    const quint64 generation = m_generation;
    for (const auto &[event, info] : events) {
        switch (event) {
        case Event::Found: emit found(info); break;
        case Event::Resolved: emit resolved(info); break;
        case Event::Lost: emit lost(info); break;
        }
        if (!self || m_generation != generation)
            return;
    }
}

void MdnsServiceBrowser::scheduleMaintenance()
{
    const qint64 now = nowMs();
    std::optional<qint64> next = m_cache.nextDeadline();
    // Resolve deadlines that have passed are done with; only later ones need a wake-up.
    auto consider = [&next, now](qint64 t) {
        if (t > now && (!next || t < *next))
            next = t;
    };
    for (const auto &[key, instance] : m_instances) {
        if (!instance.resolveWanted || instance.lastResolved)
            continue;
        if (instance.resolveQueries < kMaxResolveQueries)
            consider(instance.nextResolveQueryMs);
        consider(instance.resolveStartedMs + kAddressWaitMs);
        if (!instance.announced)
            consider(instance.resolveStartedMs + kResolveGiveUpMs);
    }
    if (!next) {
        m_maintenanceTimer->stop();
        return;
    }
    // Cache deadlines never stay in the past (expiry removes, refresh points are handed out once);
    // the floor of 1 ms only guards against a tight loop should that ever change.
    m_maintenanceTimer->start(
        std::chrono::milliseconds(std::clamp<qint64>(*next - now, 1, std::numeric_limits<int>::max())));
}

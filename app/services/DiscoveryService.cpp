/*
 * Turns mDNS announcements into the list of appliance cards and keeps that list current. start()
 * clears everything, opens a platform browser and wires its signals: each found service is
 * resolved, and resolved and lost services go to onResolved and onLost. Three pieces of state work
 * together: m_order holds ids in first-found order, m_found holds the record for each id, and
 * m_idOfInstance maps each announced instance to the id it is listed under. An id stays listed
 * while any instance still claims it. The scanning flag follows a separate single-shot timer and
 * ends on stop or on a failed start.
 */
#include "DiscoveryService.h"

#include "Platform.h"
#include "services/Log.h"

namespace {
// The first resolved address wins over the host name. The result is empty when both are missing,
// and callers treat that as no host.
QString hostOf(const platform::ServiceInfo &service)
{
    if (!service.addresses.isEmpty())
        return service.addresses.first().toString();
    return service.hostName;
}

// The app addresses a discovered appliance on its secure gateway port rather than the plain port;
// connecting falls back to 80 when 1337 does not answer.
int portOf(const platform::ServiceInfo &service)
{
    // Any other port is kept as announced: 8080 stays 8080.
    return service.port == 80 ? 1337 : service.port;
}
} // namespace

DiscoveryService::DiscoveryService(QObject *parent)
    : QObject(parent)
    , m_scanTimer(appclock::clock().newTimer(this))
{
    m_scanTimer->setSingleShot(true);
    // Only the scanning indication ends here; browsing goes on and still updates the list.
    connect(m_scanTimer, &ClockTimer::timeout, this, [this] {
        if (m_scanning)
            setScanning(false);
    });
}

DiscoveryService::~DiscoveryService()
{
    stopNow();
}

QList<OrvaneServer> DiscoveryService::servers() const
{
    QList<OrvaneServer> list;
    list.reserve(m_order.size());
    // Ids are added to and removed from m_order and m_found together, so each listed id has its
    // record.
    for (const QString &id : m_order)
        list.append(m_found.value(id));
    return list;
}

std::optional<OrvaneServer> DiscoveryService::recordFor(const platform::ServiceInfo &service)
{
    const auto app = service.attributes.constFind(QString::fromLatin1(kFilterAttribute));
    // A service with no app attribute is accepted; one that has it must match kAcceptedApp
    // exactly.
    if (app != service.attributes.constEnd() && *app != QLatin1String(kAcceptedApp))
        return std::nullopt;
    const QString host = hostOf(service);
    if (host.isEmpty())
        return std::nullopt;
    // The announced name is used when present, otherwise the host doubles as the name.
    return OrvaneServer(service.name.isEmpty() ? host : service.name, host, portOf(service), QStringLiteral("http"),
                        service.attributes, false);
}

std::optional<QString> DiscoveryService::idFor(const platform::ServiceInfo &service)
{
    const QString host = hostOf(service);
    if (host.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(host).arg(portOf(service));
}

QCoro::Task<> DiscoveryService::start()
{
    // Stopping first drops the old browser and its connections before the list is cleared.
    co_await stop();
    m_order.clear();
    m_found.clear();
    m_idOfInstance.clear();
    setScanning(true);
    m_scanTimer->start(std::chrono::milliseconds(kScanIndicationMs));

    QString error;
    m_browser = platform::createServiceBrowser();
    if (!m_browser)
        error = QStringLiteral("no mDNS browser is available");
    if (m_browser) {
        auto *browser = m_browser.get();
        m_subscription = {
            connect(browser, &platform::ServiceBrowser::found, this,
                    [browser](const platform::ServiceInfo &service) { browser->resolve(service); }),
            connect(browser, &platform::ServiceBrowser::resolved, this, &DiscoveryService::onResolved),
            connect(browser, &platform::ServiceBrowser::lost, this, &DiscoveryService::onLost),
        };
        // On failure, the connections and the browser are dropped, so the check below logs the
        // error and ends scanning.
        if (!browser->start(QString::fromLatin1(kServiceType), &error)) {
            for (const auto &c : std::as_const(m_subscription))
                disconnect(c);
            m_subscription.clear();
            m_browser.reset();
        }
    }
    // One path serves both failures: no browser on this platform, and a browser that would not
    // start.
    if (!m_browser) {
        applog::line(QStringLiteral("DiscoveryService: failed to start mDNS discovery: %1").arg(error));
        m_scanTimer->stop();
        setScanning(false);
    }
    co_return;
}

QCoro::Task<> DiscoveryService::stop()
{
    stopNow();
    co_return;
}

void DiscoveryService::stopNow()
{
    // Each step checks its own state, so a second call, or a call after a failed start, does
    // nothing more.
    m_scanTimer->stop();
    for (const auto &c : std::as_const(m_subscription))
        disconnect(c);
    m_subscription.clear();
    if (m_browser) {
        m_browser->stop();
        m_browser.reset();
    }
    if (m_scanning)
        setScanning(false);
}

void DiscoveryService::dispose()
{
    // Listeners are dropped first, so the changed() that stopNow may emit reaches no one.
    disconnect(this, &DiscoveryService::changed, nullptr, nullptr);
    stopNow();
}

void DiscoveryService::setScanning(bool scanning)
{
    // changed() is emitted on every call, also when the value is the same.
    m_scanning = scanning;
    emit changed();
}

QString DiscoveryService::instanceKey(const platform::ServiceInfo &service)
{
    // Instance names compare without regard to letter case on the wire.
    return service.name.toLower() + u'\x1f' + service.type.toLower();
}

bool DiscoveryService::idStillClaimed(const QString &id) const
{
    // A linear scan over every tracked instance.
    for (auto it = m_idOfInstance.cbegin(); it != m_idOfInstance.cend(); ++it) {
        if (it.value() == id)
            return true;
    }
    return false;
}

void DiscoveryService::removeId(const QString &id)
{
    // The order entry goes only when the id had a record.
    if (m_found.remove(id))
        m_order.removeOne(id);
}

void DiscoveryService::onResolved(const platform::ServiceInfo &service)
{
    const QString instance = instanceKey(service);
    // Empty when this instance was not listed before.
    const QString previous = m_idOfInstance.value(instance);
    const auto record = recordFor(service);
    if (!record) {
        // An instance that now announces another app (or no host) takes its card with it.
        if (!previous.isEmpty()) {
            m_idOfInstance.remove(instance);
            // An id that another instance still claims keeps its card.
            if (!idStillClaimed(previous)) {
                removeId(previous);
                emit changed();
            }
        }
        return;
    }
    const QString id = record->id();
    m_idOfInstance.insert(instance, id);
    if (!previous.isEmpty() && previous != id && !idStillClaimed(previous)) {
        // The same appliance at a new address (IPv4 after IPv6, an address after the host name, a
        // new lease): its card changes in place instead of leaving a stale one behind.
        const qsizetype place = m_order.indexOf(previous);
        // The card is renamed in place only when the new id is not already listed; otherwise the
        // old card goes and the existing card for the new id stays.
        if (place >= 0 && !m_found.contains(id)) {
            m_order[place] = id;
            m_found.remove(previous);
        } else {
            removeId(previous);
        }
    }
    if (!m_order.contains(id))
        m_order.append(id);
    // Inserting replaces the record, so the card shows the latest name and attributes.
    m_found.insert(id, *record);
    emit changed();
}

void DiscoveryService::onLost(const platform::ServiceInfo &service)
{
    const auto id = idFor(service);
    if (!id)
        return;
    const QString instance = instanceKey(service);
    const QString tracked = m_idOfInstance.take(instance);
    // Both the id the instance was listed under and the id the lost announcement names are tried;
    // each stays while another instance claims it.
    for (const QString &gone : {tracked, *id}) {
        if (!gone.isEmpty() && !idStillClaimed(gone))
            removeId(gone);
    }
    // Emitted even when nothing was removed.
    emit changed();
}

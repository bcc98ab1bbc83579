#include "DiscoveryService.h"

#include "Platform.h"
#include "services/Log.h"


namespace {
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
    return service.port == 80 ? 1337 : service.port;
}
} // namespace

DiscoveryService::DiscoveryService(QObject *parent)
    : QObject(parent)
{
    m_scanTimer.setSingleShot(true);
    m_scanTimer.setInterval(scanIndicationMs);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] {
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
    for (const QString &id : m_order)
        list.append(m_found.value(id));
    return list;
}

std::optional<OrvaneServer> DiscoveryService::recordFor(const platform::ServiceInfo &service)
{
    const auto app = service.attributes.constFind(QString::fromLatin1(filterAttribute));
    if (app != service.attributes.constEnd() && *app != QLatin1String(acceptedApp))
        return std::nullopt;
    const QString host = hostOf(service);
    if (host.isEmpty())
        return std::nullopt;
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
    co_await stop();
    m_order.clear();
    m_found.clear();
    setScanning(true);
    m_scanTimer.start();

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
        if (!browser->start(QString::fromLatin1(serviceType), &error)) {
            for (const auto &c : std::as_const(m_subscription))
                disconnect(c);
            m_subscription.clear();
            m_browser.reset();
        }
    }
    if (!m_browser) {
        applog::line(QStringLiteral("DiscoveryService: failed to start mDNS discovery: %1").arg(error));
        m_scanTimer.stop();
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
    m_scanTimer.stop();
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
    disconnect(this, &DiscoveryService::changed, nullptr, nullptr);
    stopNow();
}

void DiscoveryService::setScanning(bool scanning)
{
    m_scanning = scanning;
    emit changed();
}

void DiscoveryService::onResolved(const platform::ServiceInfo &service)
{
    const auto record = recordFor(service);
    if (!record)
        return;
    const QString id = record->id();
    if (!m_found.contains(id))
        m_order.append(id);
    m_found.insert(id, *record);
    emit changed();
}

void DiscoveryService::onLost(const platform::ServiceInfo &service)
{
    const auto id = idFor(service);
    if (!id)
        return;
    if (m_found.remove(*id))
        m_order.removeOne(*id);
    emit changed();
}

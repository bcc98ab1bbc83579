#include "Platform.h"

namespace platform {
namespace {
struct Registry {
    QStringList order;
    ServiceBrowserFactory serviceBrowser;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void remember(const QString &name)
{
    registry().order.removeAll(name);
    registry().order.append(name);
}
} // namespace

QStringList registeredBackends()
{
    return registry().order;
}

void registerServiceBrowser(const QString &name, ServiceBrowserFactory factory)
{
    registry().serviceBrowser = std::move(factory);
    remember(name);
}

std::unique_ptr<ServiceBrowser> createServiceBrowser()
{
    if (!registry().serviceBrowser)
        return nullptr;
    return registry().serviceBrowser();
}

void resetRegistrations()
{
    registry() = Registry{};
}

} // namespace platform

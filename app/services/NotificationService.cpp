/*
 * Shows desktop notifications through the platform notifier. show first awaits init, which sets up
 * the backend at most once per run. It then takes a fresh id and sends the text, replacing it with
 * the covered title while the app cover is up. Failures are logged and returned as a
 * NotificationResult carrying the error and, where one was taken, the id.
 */
#include "NotificationService.h"

#include "Platform.h"
#include "services/AppCover.h"
#include "services/Log.h"

namespace {
const char *const kNoBackend = "notifications are not available on this system";

// An empty error text becomes a generic message; the id stays -1 when no notification was
// numbered.
NotificationResult failed(const QString &error, int id = -1)
{
    return NotificationResult{false, error.isEmpty() ? QStringLiteral("the notification service failed") : error, id};
}
} // namespace

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

platform::AppIdentity NotificationService::appIdentity()
{
    return platform::AppIdentity{
        QStringLiteral("Orvane Zavudo"),
        QStringLiteral("orvanemobile"),
        QStringLiteral("com.orvane.orvanemobile"),
        // Generated once for this app; Windows ties the toasts' activator to it, so it never changes.
        QStringLiteral("{8F3B640D-E6C2-4C37-A6F8-6C1838A53400}"),
    };
}

QCoro::Task<NotificationResult> NotificationService::init()
{
    // Once set up, it succeeds at once without touching the backend.
    if (m_initialised)
        co_return NotificationResult{true, {}, -1};
    platform::Notifier *notifier = platform::notifier();
    if (!notifier) {
        applog::line(QStringLiteral("notifications: not ready: %1").arg(QLatin1String(kNoBackend)));
        co_return failed(QString::fromLatin1(kNoBackend));
    }

    const platform::NotifierResult result = co_await notifier->init(appIdentity());
    // A failure leaves m_initialised false, so the next show tries the setup again.
    if (result.status == platform::NotifierStatus::Failed) {
        applog::line(QStringLiteral("notifications: not ready: %1").arg(result.error));
        co_return failed(result.error);
    }
    // A decline still counts as ready; show then sends anyway and takes whatever the notifier
    // answers.
    if (result.status == platform::NotifierStatus::Declined)
        applog::line(QStringLiteral("notifications: the system declined to set them up"));
    // A refusal is an answer: it is not asked again in this run.
    m_initialised = true;
    co_return NotificationResult{true, {}, -1};
}

QCoro::Task<NotificationResult> NotificationService::show(QString title, QString body)
{
    const NotificationResult ready = co_await init();
    if (!ready.ok)
        co_return ready;
    // Taken before the notifier is checked, so even a failure uses up and reports an id.
    const int id = m_nextId++;
    platform::Notifier *notifier = platform::notifier();
    if (!notifier)
        co_return failed(QString::fromLatin1(kNoBackend), id);

    // Decided as late as possible: the cover may have gone up while the backend was set up.
    if (AppCover::instance().isUp()) {
        // The body is cleared as well, so none of the content shows while covered.
        title = kCoveredTitle;
        body.clear();
    }
    const platform::NotifierResult result = co_await notifier->show(title, body);
    // Any status other than Done counts as a failure, Declined included.
    if (result.status != platform::NotifierStatus::Done) {
        applog::line(QStringLiteral("notification %1 failed: %2").arg(id).arg(result.error));
        co_return failed(result.error, id);
    }
    applog::line(QStringLiteral("notification %1 shown").arg(id));
    co_return NotificationResult{true, {}, id};
}

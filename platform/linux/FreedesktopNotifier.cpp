/*
 * Sends desktop notifications to the org.freedesktop.Notifications service on the session bus.
 * init stores the app identity and asks GetCapabilities whether bodies are read as markup. show
 * builds the Notify arguments from that shared State and sends them. Both go through call, which
 * sends an asynchronous method call with the configured time limit, and errorText turns a failed
 * reply into a readable reason. If show runs before init, it sends a default AppIdentity and
 * escapes the body.
 */
#include "FreedesktopNotifier.h"

#include "DurationText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

namespace platform {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server picks the time a notification stays.
constexpr qint32 kServerDefaultExpiry = -1;

// Timeouts, a missing service and a missing bus get sentences of their own. Otherwise the server's
// message is used, then the bare error name, then a generic line.
QString errorText(const QDBusMessage &reply, std::chrono::milliseconds limit)
{
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return QStringLiteral("the notification service did not answer within %1").arg(durationText(limit));
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        return QStringLiteral("this desktop has no notification service");
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return QStringLiteral("there is no session bus to reach the notification service");
    if (!reply.errorMessage().isEmpty())
        return reply.errorMessage();
    return name.isEmpty() ? QStringLiteral("the notification service failed") : name;
}

// The reply, or the error the bus made of a failure; without a session bus that comes at once. The
// bus library ends the wait at the limit with a NoReply error.
QCoro::Task<QDBusMessage> call(QString method, QVariantList arguments, std::chrono::milliseconds limit)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, int(limit.count()));
    QDBusMessage reply = co_await pending;
    co_return reply;
}
} // namespace

FreedesktopNotifier::FreedesktopNotifier(std::chrono::milliseconds callLimit)
    : m_callLimit(callLimit)
{
}

QCoro::Task<NotifierResult> FreedesktopNotifier::init(AppIdentity identity)
{
    // The shared_ptr copy keeps State alive across the wait even if the notifier is destroyed
    // meanwhile. The limit is copied for the same reason.
    const std::shared_ptr<State> state = m_state;
    const std::chrono::milliseconds limit = m_callLimit;
    state->identity = identity;
    const QDBusMessage reply = co_await call(QStringLiteral("GetCapabilities"), {}, limit);
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return NotifierResult{NotifierStatus::Failed, errorText(reply, limit)};
    // A reply without a first argument gives an empty list, so bodyMarkup becomes false.
    const QStringList capabilities = reply.arguments().value(0).toStringList();
    state->bodyMarkup = capabilities.contains(QLatin1String("body-markup"));
    co_return NotifierResult{NotifierStatus::Done, {}};
}

QCoro::Task<NotifierResult> FreedesktopNotifier::show(QString title, QString body)
{
    const std::chrono::milliseconds limit = m_callLimit;
    // This reference into State is used only while building the arguments before the call, so
    // nothing of the notifier is touched after the wait.
    const AppIdentity &identity = m_state->identity;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), identity.programName}};
    const QVariantList arguments{
        identity.displayName,
        QVariant::fromValue(quint32(0)), // replaces_id: never one of ours, the server numbers its own
        identity.programName, // app_icon: the installed icon's name
        title,
        m_state->bodyMarkup ? body.toHtmlEscaped() : body,
        QStringList(), // no actions
        hints,
        QVariant::fromValue(kServerDefaultExpiry),
    };
    const QDBusMessage reply = co_await call(QStringLiteral("Notify"), arguments, limit);
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return NotifierResult{NotifierStatus::Failed, errorText(reply, limit)};
    co_return NotifierResult{NotifierStatus::Done, {}};
}

} // namespace platform

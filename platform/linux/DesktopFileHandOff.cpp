#include "DesktopFileHandOff.h"

#include "DurationText.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

namespace platform {
namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenUriInterface = QStringLiteral("org.freedesktop.portal.OpenURI");
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kFileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

// Answers that mean the service (or this method of it) is not on this desktop: the next route is tried.
bool isAbsent(const QDBusMessage &reply)
{
    static const QStringList kAbsent{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    return reply.type() == QDBusMessage::ErrorMessage && kAbsent.contains(reply.errorName());
}

QString errorText(const QDBusMessage &reply, const QString &who, std::chrono::milliseconds limit)
{
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return QStringLiteral("%1 did not answer within %2").arg(who, durationText(limit));
    if (!reply.errorMessage().isEmpty())
        return reply.errorMessage();
    return name.isEmpty() ? QStringLiteral("%1 failed").arg(who) : name;
}

HandOffResult failed(QString error)
{
    return HandOffResult{false, HandOffRoute::None, std::move(error)};
}

// The reply, or the error the bus made of a failure; without a session bus that comes at once. The
// bus library ends the wait at the limit with a NoReply error.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message, std::chrono::milliseconds limit)
{
    QDBusPendingCall pending = bus.asyncCall(message, int(limit.count()));
    QDBusMessage reply = co_await pending;
    co_return reply;
}

// OpenURI.OpenFile with a descriptor of the file, opened here: the portal reads which file it is
// from the descriptor, so a name the desktop would misread never matters.
QCoro::Task<QDBusMessage> portalOpenFile(QDBusConnection bus, QString path, bool ask, std::chrono::milliseconds limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QDBusMessage unreadable =
            QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"),
                                      QStringLiteral("cannot read the file: %1").arg(file.errorString()));
        co_return unreadable;
    }
    QVariantMap options;
    if (ask)
        options.insert(QStringLiteral("ask"), true);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenUriInterface, QStringLiteral("OpenFile"));
    // The message holds its own duplicate of the descriptor; ours closes with the file.
    message.setArguments({QString(), QVariant::fromValue(QDBusUnixFileDescriptor(int(file.handle()))), options});
    file.close();
    QDBusMessage reply = co_await call(bus, message, limit);
    co_return reply;
}
} // namespace

DesktopFileHandOff::DesktopFileHandOff(UrlOpener openDefault, std::chrono::milliseconds callLimit)
    : m_openDefault(std::move(openDefault))
    , m_callLimit(callLimit)
{
}

DesktopFileHandOff::DesktopFileHandOff(QDBusConnection bus, UrlOpener openDefault, std::chrono::milliseconds callLimit)
    : m_bus(bus)
    , m_openDefault(std::move(openDefault))
    , m_callLimit(callLimit)
{
}

QDBusConnection DesktopFileHandOff::bus() const
{
    return m_bus ? *m_bus : QDBusConnection::sessionBus();
}

QCoro::Task<HandOffResult> DesktopFileHandOff::share(QString path)
{
    // Copied before the first wait: the hand-off may be replaced while a call is in flight.
    const QDBusConnection connection = bus();
    const std::chrono::milliseconds limit = m_callLimit;

    const QDBusMessage portal = co_await portalOpenFile(connection, path, true, limit);
    if (portal.type() == QDBusMessage::ReplyMessage)
        co_return HandOffResult{true, HandOffRoute::Portal, {}};
    if (!isAbsent(portal))
        co_return failed(errorText(portal, QStringLiteral("the desktop portal"), limit));

    QDBusMessage showItems = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                            kFileManagerInterface, QStringLiteral("ShowItems"));
    const QStringList uris{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)};
    showItems.setArguments({uris, QString()});
    const QDBusMessage shown = co_await call(connection, showItems, limit);
    if (shown.type() == QDBusMessage::ReplyMessage)
        co_return HandOffResult{true, HandOffRoute::FileManager, {}};
    if (isAbsent(shown))
        co_return failed(QStringLiteral("this desktop has no portal or file manager to hand the file to"));
    co_return failed(errorText(shown, QStringLiteral("the file manager"), limit));
}

QCoro::Task<HandOffResult> DesktopFileHandOff::open(QString path)
{
    const QDBusConnection connection = bus();
    const std::chrono::milliseconds limit = m_callLimit;
    const UrlOpener openDefault = m_openDefault;

    const QDBusMessage portal = co_await portalOpenFile(connection, path, false, limit);
    if (portal.type() == QDBusMessage::ReplyMessage)
        co_return HandOffResult{true, HandOffRoute::Portal, {}};
    if (!isAbsent(portal))
        co_return failed(errorText(portal, QStringLiteral("the desktop portal"), limit));

    if (!openDefault || !openDefault(QUrl::fromLocalFile(path)))
        co_return failed(QStringLiteral("no application could be started for this file"));
    co_return HandOffResult{true, HandOffRoute::DefaultApplication, {}};
}

} // namespace platform

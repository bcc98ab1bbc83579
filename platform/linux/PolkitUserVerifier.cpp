#include "PolkitUserVerifier.h"

#include "StandardSystemBus.h"

#include "DurationText.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>

#include <QCoroDBusPendingCall>

#include <atomic>

#include <unistd.h>

namespace platform {
namespace {
const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kReplySignature = QStringLiteral("(bba{ss})");
// CheckAuthorization's flag that lets the authentication agent ask the user.
constexpr quint32 kAllowUserInteraction = 1;
// In /proc/self/stat, counted from 1; the fields after the command name start at the 3rd.
constexpr int kStartTimeField = 22;
constexpr int kFirstFieldAfterName = 3;

// This process's start time in clock ticks since boot. With the pid it names this process, not a
// later one that reuses the pid.
std::optional<quint64> processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself hold spaces and parentheses.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    const qsizetype index = kStartTimeField - kFirstFieldAfterName;
    if (fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields.at(index).toULongLong(&ok);
    return ok ? std::optional(startTime) : std::nullopt;
}

// ("unix-process", {"pid": u, "start-time": t})
QDBusArgument processSubject(quint32 pid, quint64 startTime)
{
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("unix-process");
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << QStringLiteral("pid") << QDBusVariant(QVariant::fromValue(pid));
    subject.endMapEntry();
    subject.beginMapEntry();
    subject << QStringLiteral("start-time") << QDBusVariant(QVariant::fromValue(startTime));
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    return subject;
}

// An empty a{ss}: polkit refuses details from callers that are not root.
QDBusArgument noDetails()
{
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    return details;
}

// Unique among this process's checks in flight, as polkit requires of a cancellation id.
QString nextCancellationId()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvane-zavudo-%1-%2").arg(::getpid()).arg(++counter);
}

VerificationResult failure(const QString &text)
{
    return VerificationResult{VerificationStatus::Error, text};
}

// The (bba{ss}) answer's is_authorized; nullopt when the answer has another shape. is_challenge
// and the details (such as "polkit.dismissed") only say why the answer is no.
std::optional<bool> isAuthorized(const QDBusMessage &reply)
{
    if (reply.signature() != kReplySignature || reply.arguments().size() != 1)
        return std::nullopt;
    const QDBusArgument result = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());
    bool authorized = false;
    result.beginStructure();
    result >> authorized;
    return authorized;
}

VerificationResult fromError(const QDBusMessage &reply, std::chrono::milliseconds limit, qint64 elapsedMs)
{
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        // The bus library's timer may end the wait a little early; a service that went away ends it
        // long before.
        if (elapsedMs * 10 >= limit.count() * 9)
            return failure(QStringLiteral("the authentication service (polkit) did not answer within %1")
                               .arg(durationText(limit)));
        return failure(QStringLiteral("the authentication service (polkit) stopped before it answered"));
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return failure(QStringLiteral("this system has no authentication service (polkit)"));
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return failure(QStringLiteral("the connection to the system bus was lost"));
    const QString detail = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    return failure(QStringLiteral("the authentication service (polkit) failed: %1").arg(detail));
}

// Everything by value: the verifier may be gone before polkit answers.
QCoro::Task<VerificationResult> check(QDBusConnection bus, QString action, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        co_return failure(QStringLiteral("there is no system bus to reach the authentication service (polkit)"));
    const std::optional<quint64> startTime = processStartTime();
    if (!startTime)
        co_return failure(QStringLiteral("this process's start time could not be read"));

    const QString cancellationId = nextCancellationId();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(processSubject(quint32(::getpid()), *startTime)) << action
         << QVariant::fromValue(noDetails()) << kAllowUserInteraction << cancellationId;
    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply = co_await bus.asyncCall(call, int(limit.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const std::optional<bool> authorized = isAuthorized(reply);
        if (!authorized)
            co_return failure(
                QStringLiteral("the authentication service (polkit) gave an answer that could not be read"));
        co_return VerificationResult{*authorized ? VerificationStatus::Verified : VerificationStatus::NotVerified, {}};
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        // Nobody waits for the prompt any more: ask polkit to take it down. No answer is awaited.
        QDBusMessage cancel =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CancelCheckAuthorization"));
        cancel << cancellationId;
        bus.send(cancel);
    }
    co_return fromError(reply, limit, clock.elapsed());
}
} // namespace

QString PolkitUserVerifier::actionId(VerificationReason reason)
{
    switch (reason) {
    case VerificationReason::Unlock: return QStringLiteral("org.orvane.zavudo.unlock");
    case VerificationReason::TurnOnAppLock: return QStringLiteral("org.orvane.zavudo.enable-lock");
    case VerificationReason::TurnOffAppLock: return QStringLiteral("org.orvane.zavudo.disable-lock");
    }
    return {};
}

PolkitUserVerifier::PolkitUserVerifier(std::chrono::milliseconds limit)
    : m_limit(limit)
{
}

PolkitUserVerifier::PolkitUserVerifier(QDBusConnection bus, std::chrono::milliseconds limit)
    : m_bus(std::move(bus))
    , m_limit(limit)
{
}

QCoro::Task<VerificationResult> PolkitUserVerifier::verify(VerificationReason reason)
{
    // Not a coroutine itself: the task works on copies, never on this verifier. (Written as a
    // coroutine, `co_await check(a ? b : c, …)` also meets a gcc 12 fault that destroys the ?:
    // temporary twice, here a connection reference too many.)
    return check(m_bus ? *m_bus : standardSystemBus(), actionId(reason), m_limit);
}

} // namespace platform

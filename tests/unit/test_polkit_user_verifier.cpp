#include "PolkitAuthorityProcess.h"
#include "PrivateSystemBus.h"
#include "linux/PolkitUserVerifier.h"

#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

#include <chrono>
#include <memory>

#include <unistd.h>

using platform::PolkitUserVerifier;
using platform::VerificationReason;
using platform::VerificationResult;
using platform::VerificationStatus;

Q_DECLARE_METATYPE(platform::VerificationReason)
Q_DECLARE_METATYPE(platform::VerificationStatus)

namespace {
// Short enough that no test waits real seconds for a silent authority.
constexpr std::chrono::milliseconds kTestLimit{300};
const QString kCheck = QStringLiteral("CheckAuthorization");
const QString kCancel = QStringLiteral("CancelCheckAuthorization");

// A private system bus with an authority on it that answers in turn as told.
struct Authority {
    PrivateSystemBus bus;
    PolkitAuthorityProcess process;

    bool start(const QStringList &answers, QString *error)
    {
        return bus.start({}, error) && process.start(bus.address(), answers, error);
    }
};

struct PolicyAction {
    QString message;
    QStringList defaults; // allow_any, allow_inactive, allow_active
};

// The policy file's actions by id; empty when the file does not parse.
QMap<QString, PolicyAction> readPolicy(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, PolicyAction> actions;
    QXmlStreamReader xml(&file);
    QString action;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("action"))
            action = xml.attributes().value(QStringLiteral("id")).toString();
        else if (name == QLatin1String("message") && !action.isEmpty())
            actions[action].message = xml.readElementText();
        else if ((name == QLatin1String("allow_any") || name == QLatin1String("allow_inactive")
                  || name == QLatin1String("allow_active"))
                 && !action.isEmpty())
            actions[action].defaults.append(xml.readElementText());
    }
    return xml.hasError() ? QMap<QString, PolicyAction>() : actions;
}
} // namespace

class TestPolkitUserVerifier : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void checkNamesThisProcessAndTheReasonsAction_data();
    void checkNamesThisProcessAndTheReasonsAction();
    void eachCheckStandsAlone();
    void silentAuthorityIsCancelledAtTheLimit();
    void authorityThatQuitsMidCheckIsAnError();
    void unreachableAuthority_data();
    void unreachableAuthority();
    void answerArrivesAfterTheVerifierIsGone();
    void policyFileCarriesEachReasonsActionAndMessage();
    void standardSocketIsAskedWhateverTheEnvironment();
};

// What polkit answers, and what the app makes of it. Only a plain yes verifies.
void TestPolkitUserVerifier::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<VerificationStatus>("status");
    QTest::addColumn<QString>("errorContains");
    QTest::newRow("authorized") << "authorized" << VerificationStatus::Verified << "";
    QTest::newRow("not authorized") << "not-authorized" << VerificationStatus::NotVerified << "";
    QTest::newRow("challenge: more proof was needed") << "challenge" << VerificationStatus::NotVerified << "";
    QTest::newRow("the user dismissed the prompt") << "dismissed" << VerificationStatus::NotVerified << "";
    QTest::newRow("D-Bus error") << "error" << VerificationStatus::Error
                                 << "Action org.orvane.zavudo.unlock is not registered";
    QTest::newRow("reply of another shape") << "malformed" << VerificationStatus::Error << "could not be read";
}

void TestPolkitUserVerifier::answers()
{
    QFETCH(QString, answer);
    QFETCH(VerificationStatus, status);
    QFETCH(QString, errorContains);
    Authority authority;
    QString error;
    QVERIFY2(authority.start({answer}, &error), qPrintable(error));
    PolkitUserVerifier verifier(authority.bus.connection());

    const VerificationResult result = QCoro::waitFor(verifier.verify(VerificationReason::Unlock));
    QCOMPARE(result.status, status);
    QVERIFY2(result.error.contains(errorContains), qPrintable(result.error));
    QCOMPARE(result.error.isEmpty(), status != VerificationStatus::Error);
    QTRY_COMPARE(authority.process.calls(kCheck).size(), 1);
}

// The subject is this very process (its pid and start time, as the bus and /proc know them), the
// action is the reason's own, details are empty and the agent may ask the user.
void TestPolkitUserVerifier::checkNamesThisProcessAndTheReasonsAction_data()
{
    QTest::addColumn<VerificationReason>("reason");
    QTest::addColumn<QString>("action");
    QTest::newRow("unlock") << VerificationReason::Unlock << "org.orvane.zavudo.unlock";
    QTest::newRow("turn on app lock") << VerificationReason::TurnOnAppLock << "org.orvane.zavudo.enable-lock";
    QTest::newRow("turn off app lock") << VerificationReason::TurnOffAppLock << "org.orvane.zavudo.disable-lock";
}

void TestPolkitUserVerifier::checkNamesThisProcessAndTheReasonsAction()
{
    QFETCH(VerificationReason, reason);
    QFETCH(QString, action);
    Authority authority;
    QString error;
    QVERIFY2(authority.start({QStringLiteral("authorized")}, &error), qPrintable(error));
    PolkitUserVerifier verifier(authority.bus.connection());

    QCOMPARE(QCoro::waitFor(verifier.verify(reason)).status, VerificationStatus::Verified);
    // The record reaches this process on its own path, maybe after the answer.
    QTRY_COMPARE(authority.process.calls(kCheck).size(), 1);
    const QJsonObject call = authority.process.calls(kCheck).constFirst();
    QCOMPARE(call.value(QStringLiteral("signature")).toString(), QStringLiteral("(sa{sv})sa{ss}us"));
    QCOMPARE(call.value(QStringLiteral("subject_kind")).toString(), QStringLiteral("unix-process"));
    const QJsonObject subject = call.value(QStringLiteral("subject")).toObject();
    QCOMPARE(subject.keys(), (QStringList{"pid", "start-time"}));
    QCOMPARE(call.value(QStringLiteral("subject_types")).toObject(), (QJsonObject{{"pid", "u"}, {"start-time", "t"}}));
    QCOMPARE(subject.value(QStringLiteral("pid")).toInteger(), qint64(::getpid()));
    QCOMPARE(call.value(QStringLiteral("caller_pid")).toInteger(), qint64(::getpid()));
    const qint64 startTime = call.value(QStringLiteral("caller_start_time")).toInteger(-1);
    QVERIFY(startTime > 0);
    QCOMPARE(subject.value(QStringLiteral("start-time")).toInteger(), startTime);
    QCOMPARE(call.value(QStringLiteral("action")).toString(), action);
    QCOMPARE(action, PolkitUserVerifier::actionId(reason));
    QCOMPARE(call.value(QStringLiteral("details")).toObject(), QJsonObject());
    QCOMPARE(call.value(QStringLiteral("flags")).toInt(-1), 1);
}

// One verifier asked twice gets each answer on its own, under cancellation ids of their own.
void TestPolkitUserVerifier::eachCheckStandsAlone()
{
    Authority authority;
    QString error;
    QVERIFY2(authority.start({QStringLiteral("not-authorized"), QStringLiteral("authorized")}, &error),
             qPrintable(error));
    PolkitUserVerifier verifier(authority.bus.connection());

    QCOMPARE(QCoro::waitFor(verifier.verify(VerificationReason::Unlock)).status, VerificationStatus::NotVerified);
    QCOMPARE(QCoro::waitFor(verifier.verify(VerificationReason::Unlock)).status, VerificationStatus::Verified);
    QTRY_COMPARE(authority.process.calls(kCheck).size(), 2);
    const QList<QJsonObject> calls = authority.process.calls(kCheck);
    const QString first = calls.at(0).value(QStringLiteral("cancellation_id")).toString();
    QVERIFY(!first.isEmpty());
    QVERIFY(first != calls.at(1).value(QStringLiteral("cancellation_id")).toString());
}

// Past the limit the check is an error, and polkit is asked to take its prompt down.
void TestPolkitUserVerifier::silentAuthorityIsCancelledAtTheLimit()
{
    Authority authority;
    QString error;
    QVERIFY2(authority.start({QStringLiteral("never")}, &error), qPrintable(error));
    PolkitUserVerifier verifier(authority.bus.connection(), kTestLimit);

    const VerificationResult result = QCoro::waitFor(verifier.verify(VerificationReason::TurnOffAppLock));
    QCOMPARE(result.status, VerificationStatus::Error);
    QCOMPARE(result.error, QStringLiteral("the authentication service (polkit) did not answer within 300 ms"));
    QTRY_COMPARE(authority.process.calls(kCancel).size(), 1);
    QCOMPARE(authority.process.calls(kCancel).constFirst().value(QStringLiteral("cancellation_id")),
             authority.process.calls(kCheck).constFirst().value(QStringLiteral("cancellation_id")));
}

// An authority that ends while the user is being asked: the check ends at once, as an error, and
// not as a time-out.
void TestPolkitUserVerifier::authorityThatQuitsMidCheckIsAnError()
{
    Authority authority;
    QString error;
    QVERIFY2(authority.start({QStringLiteral("never")}, &error), qPrintable(error));
    PolkitUserVerifier verifier(authority.bus.connection());

    QCoro::Task<VerificationResult> check = verifier.verify(VerificationReason::Unlock);
    QTRY_COMPARE(authority.process.calls(kCheck).size(), 1);
    authority.process.stop();
    const VerificationResult result = QCoro::waitFor(std::move(check));
    QCOMPARE(result.status, VerificationStatus::Error);
    QCOMPARE(result.error, QStringLiteral("the authentication service (polkit) stopped before it answered"));
}

void TestPolkitUserVerifier::unreachableAuthority_data()
{
    QTest::addColumn<bool>("busRunning");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bus without an authority") << true << "this system has no authentication service (polkit)";
    QTest::newRow("no bus at all") << false << "there is no system bus to reach the authentication service (polkit)";
}

void TestPolkitUserVerifier::unreachableAuthority()
{
    QFETCH(bool, busRunning);
    QFETCH(QString, expected);
    PrivateSystemBus bus;
    QString error;
    QVERIFY2(bus.start({}, &error), qPrintable(error));
    QDBusConnection connection = bus.connection();
    if (!busRunning) {
        bus.stop();
        QTRY_VERIFY(!connection.isConnected());
    }
    PolkitUserVerifier verifier(connection);

    const VerificationResult result = QCoro::waitFor(verifier.verify(VerificationReason::Unlock));
    QCOMPARE(result.status, VerificationStatus::Error);
    QCOMPARE(result.error, expected);
}

// The screen that asked may close, and its verifier go, while the user is still typing.
void TestPolkitUserVerifier::answerArrivesAfterTheVerifierIsGone()
{
    Authority authority;
    QString error;
    QVERIFY2(authority.start({QStringLiteral("authorized")}, &error), qPrintable(error));
    auto verifier = std::make_unique<PolkitUserVerifier>(authority.bus.connection());

    QCoro::Task<VerificationResult> check = verifier->verify(VerificationReason::Unlock);
    verifier.reset();
    QCOMPARE(QCoro::waitFor(std::move(check)).status, VerificationStatus::Verified);
}

// polkit shows the action's message as the prompt: it must be the reason's text, for exactly the
// actions the verifier asks for, each needing the user's own password.
void TestPolkitUserVerifier::policyFileCarriesEachReasonsActionAndMessage()
{
    const QMap<QString, PolicyAction> actions = readPolicy(QStringLiteral(ORVANE_POLKIT_POLICY));
    const QList<VerificationReason> reasons{VerificationReason::Unlock, VerificationReason::TurnOnAppLock,
                                            VerificationReason::TurnOffAppLock};
    QCOMPARE(actions.size(), reasons.size());
    for (const VerificationReason reason : reasons) {
        const QString id = PolkitUserVerifier::actionId(reason);
        QVERIFY2(actions.contains(id), qPrintable(id));
        QCOMPARE(actions.value(id).message, platform::verificationMessage(reason));
        QCOMPARE(actions.value(id).defaults, QStringList(3, QStringLiteral("auth_self")));
    }
}

// Run by its own ctest entry in a private mount namespace, where a private bus sits at the standard
// socket: the program's own constructor asks that bus, and a bus named by the environment is not
// even asked, though it would say yes.
void TestPolkitUserVerifier::standardSocketIsAskedWhateverTheEnvironment()
{
    if (qEnvironmentVariable("ORVANE_PRIVATE_RUN") != QLatin1String("1"))
        QSKIP("needs a private /run: run as test_polkit_user_verifier_standard_socket");
    PrivateSystemBus standard;
    PolkitAuthorityProcess standardAuthority;
    Authority decoy;
    QString error;
    QVERIFY2(standard.start(QStringLiteral("/run/dbus/system_bus_socket"), &error), qPrintable(error));
    QVERIFY2(standardAuthority.start(standard.address(), {QStringLiteral("not-authorized")}, &error),
             qPrintable(error));
    QVERIFY2(decoy.start({QStringLiteral("authorized")}, &error), qPrintable(error));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", decoy.bus.address().toUtf8());

    PolkitUserVerifier verifier;
    QCOMPARE(QCoro::waitFor(verifier.verify(VerificationReason::Unlock)).status, VerificationStatus::NotVerified);
    QTRY_COMPARE(standardAuthority.calls(kCheck).size(), 1);
    QCOMPARE(decoy.process.calls(kCheck).size(), 0);
}

QTEST_GUILESS_MAIN(TestPolkitUserVerifier)
#include "test_polkit_user_verifier.moc"

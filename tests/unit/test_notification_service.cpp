#include "NotificationServerProcess.h"
#include "Platform.h"
#include "linux/FreedesktopNotifier.h"
#include "services/AppCover.h"
#include "services/NotificationService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <QUuid>

#include <chrono>

namespace {
// Short enough that no test waits real seconds for a silent server.
constexpr std::chrono::milliseconds kTestCallLimit{300};

void registerFreedesktop(std::chrono::milliseconds limit = platform::FreedesktopNotifier::kDefaultCallLimit)
{
    platform::resetRegistrations();
    platform::registerNotifier(QStringLiteral("freedesktop-notifications"),
                               [limit] { return std::make_unique<platform::FreedesktopNotifier>(limit); });
}

// A backend that answers init the same way every time and counts the calls (for what the desktop
// service cannot be made to answer: a completed init that reports it did not set up).
class AnsweringNotifier : public platform::Notifier {
public:
    AnsweringNotifier(platform::NotifierStatus initStatus, int *inits, int *shows)
        : m_initStatus(initStatus)
        , m_inits(inits)
        , m_shows(shows)
    {
    }
    QCoro::Task<platform::NotifierResult> init(platform::AppIdentity) override
    {
        ++*m_inits;
        co_return platform::NotifierResult{m_initStatus, QStringLiteral("init said no")};
    }
    QCoro::Task<platform::NotifierResult> show(QString, QString) override
    {
        ++*m_shows;
        co_return platform::NotifierResult{platform::NotifierStatus::Done, {}};
    }

private:
    platform::NotifierStatus m_initStatus;
    int *m_inits;
    int *m_shows;
};

QJsonArray notifyArgs(const QJsonObject &call)
{
    return call.value(QStringLiteral("args")).toArray();
}

QString summaryOf(const QJsonObject &call)
{
    return notifyArgs(call).at(3).toString();
}
} // namespace

class TestNotificationService : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void notifyCall_data();
    void notifyCall();
    void idsAreOursInOrderWhoeverAsks();
    void failuresReachTheCaller_data();
    void failuresReachTheCaller();
    void completedInitIsNotRepeated_data();
    void completedInitIsNotRepeated();
    void failedInitIsTriedAgain_data();
    void failedInitIsTriedAgain();
    void declinedInitIsNotTriedAgain();
    void withoutABackendShowFails();
    void identityMatchesTheInstalledDesktopEntry();
    void coverHidesWhatNotificationsSay_data();
    void coverHidesWhatNotificationsSay();
};

void TestNotificationService::cleanup()
{
    platform::resetRegistrations();
    AppCover::instance().set(false);
}

// What reaches the desktop: our identity, replaces_id 0 whatever our id, no actions, the server's
// expiry, and a body that is plain text on a server that reads markup.
void TestNotificationService::notifyCall_data()
{
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sentBody");
    QTest::newRow("body-markup listed: body escaped") << true << "<b>x</b> & y"
                                                      << "&lt;b&gt;x&lt;/b&gt; &amp; y";
    QTest::newRow("body-markup not listed: body as it is") << false << "<b>x</b> & y"
                                                           << "<b>x</b> & y";
    QTest::newRow("body-markup listed: plain body unchanged") << true << "Your image is ready"
                                                              << "Your image is ready";
}

void TestNotificationService::notifyCall()
{
    QFETCH(bool, markup);
    QFETCH(QString, body);
    QFETCH(QString, sentBody);
    NotificationServerProcess server;
    QString error;
    QVERIFY2(server.start(markup ? QStringList{QStringLiteral("--markup")} : QStringList{}, &error), qPrintable(error));
    registerFreedesktop();
    NotificationService service;

    // The summary is never markup: sent as it is, whatever the server reads.
    const QString title = QStringLiteral("<i>Edge</i> & co");
    for (int i = 0; i < 2; ++i) {
        const NotificationResult result = QCoro::waitFor(service.show(title, body));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.id, i);
    }

    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 2);
    for (const QJsonObject &call : server.calls(QStringLiteral("Notify"))) {
        QCOMPARE(call.value(QStringLiteral("signature")).toString(), QStringLiteral("susssasa{sv}i"));
        const QJsonArray args = notifyArgs(call);
        QCOMPARE(args.at(0).toString(), QStringLiteral("Orvane Zavudo"));
        QCOMPARE(args.at(1).toInt(-1), 0); // replaces_id: the server's ids are its own
        QCOMPARE(args.at(2).toString(), QStringLiteral("orvanemobile"));
        QCOMPARE(args.at(3).toString(), title);
        QCOMPARE(args.at(4).toString(), sentBody);
        QCOMPARE(args.at(5).toArray(), QJsonArray());
        QCOMPARE(args.at(6).toObject(),
                 QJsonObject({{QStringLiteral("desktop-entry"), QStringLiteral("orvanemobile")}}));
        QCOMPARE(args.at(7).toInt(0), -1);
    }
}

void TestNotificationService::idsAreOursInOrderWhoeverAsks()
{
    NotificationServerProcess server;
    QString error;
    QVERIFY2(server.start({}, &error), qPrintable(error));
    registerFreedesktop();
    // The process-wide instance, as every caller uses it; only this test touches it.
    NotificationService &service = NotificationService::instance();
    QVERIFY(QCoro::waitFor(service.init()).ok);

    // Two callers (the web shell and the status screen, say) asking at once.
    auto webShell = [](QString title) { return NotificationService::instance().show(title, QStringLiteral("page")); };
    auto statusScreen = [](QString title) {
        return NotificationService::instance().show(title, QStringLiteral("status"));
    };
    auto first = webShell(QStringLiteral("a"));
    auto second = statusScreen(QStringLiteral("b"));
    auto third = webShell(QStringLiteral("c"));
    QCOMPARE(QCoro::waitFor(first).id, 0);
    QCOMPARE(QCoro::waitFor(second).id, 1);
    QCOMPARE(QCoro::waitFor(third).id, 2);
    QCOMPARE(QCoro::waitFor(statusScreen(QStringLiteral("d"))).id, 3);

    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 4);
    QStringList order;
    for (const QJsonObject &call : server.calls(QStringLiteral("Notify"))) {
        order << summaryOf(call);
        QCOMPARE(notifyArgs(call).at(1).toInt(-1), 0);
    }
    QCOMPARE(order, (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(server.count(QStringLiteral("GetCapabilities")), 1);
}

// The error text reaches the caller (the web shell falls back to an in-app message with it). An id
// is taken only once init has completed.
void TestNotificationService::failuresReachTheCaller_data()
{
    QTest::addColumn<bool>("serverRuns");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("initialised");

    QTest::newRow("Notify refused") << true << QStringList{"--fail-notify"} << "notifications are switched off" << 0
                                    << true;
    QTest::newRow("Notify never answered")
        << true << QStringList{"--never-answer", "Notify"} << "did not answer within 300 ms" << 0 << true;
    QTest::newRow("GetCapabilities never answered")
        << true << QStringList{"--never-answer", "GetCapabilities"} << "did not answer within 300 ms" << -1 << false;
    QTest::newRow("no notification service on the bus")
        << false << QStringList{} << "this desktop has no notification service" << -1 << false;
}

void TestNotificationService::failuresReachTheCaller()
{
    QFETCH(bool, serverRuns);
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    QFETCH(int, id);
    QFETCH(bool, initialised);
    NotificationServerProcess server;
    if (serverRuns) {
        QString startError;
        QVERIFY2(server.start(options, &startError), qPrintable(startError));
    }
    registerFreedesktop(kTestCallLimit);
    NotificationService service;

    QElapsedTimer clock;
    clock.start();
    const NotificationResult result = QCoro::waitFor(service.show(QStringLiteral("Done"), QStringLiteral("body")));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(result.id, id);
    QCOMPARE(service.initialised(), initialised);
    // A silent server costs the injected limit, not the default one.
    QVERIFY(clock.elapsed() < platform::FreedesktopNotifier::kDefaultCallLimit.count());
}

void TestNotificationService::completedInitIsNotRepeated_data()
{
    QTest::addColumn<bool>("initAtStartUp");
    QTest::newRow("init at start-up, then show") << true;
    QTest::newRow("show before any init initialises by itself") << false;
}

void TestNotificationService::completedInitIsNotRepeated()
{
    QFETCH(bool, initAtStartUp);
    NotificationServerProcess server;
    QString error;
    QVERIFY2(server.start({}, &error), qPrintable(error));
    registerFreedesktop();
    NotificationService service;

    if (initAtStartUp) {
        QVERIFY(QCoro::waitFor(service.init()).ok);
        QVERIFY(QCoro::waitFor(service.init()).ok);
    }
    QVERIFY(QCoro::waitFor(service.show(QStringLiteral("one"), QString())).ok);
    QVERIFY(service.initialised());
    QCOMPARE(QCoro::waitFor(service.show(QStringLiteral("two"), QString())).id, 1);

    // The server answers in order: a second GetCapabilities would be listed before the last Notify.
    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 2);
    QCOMPARE(server.count(QStringLiteral("GetCapabilities")), 1);
}

void TestNotificationService::failedInitIsTriedAgain_data()
{
    QTest::addColumn<bool>("serverAtStartUp");
    QTest::newRow("server refuses the first GetCapabilities") << true;
    QTest::newRow("no server at start-up, one later") << false;
}

void TestNotificationService::failedInitIsTriedAgain()
{
    QFETCH(bool, serverAtStartUp);
    NotificationServerProcess server;
    QString error;
    if (serverAtStartUp)
        QVERIFY2(server.start({QStringLiteral("--fail-capabilities"), QStringLiteral("1")}, &error), qPrintable(error));
    registerFreedesktop(kTestCallLimit);
    NotificationService service;

    // Start-up: the failure is an error, so nothing counts as done and no id is taken.
    const NotificationResult startUp = QCoro::waitFor(service.init());
    QVERIFY(!startUp.ok);
    QVERIFY(!startUp.error.isEmpty());
    QVERIFY(!service.initialised());
    if (!serverAtStartUp)
        QVERIFY2(server.start({}, &error), qPrintable(error));

    const NotificationResult first = QCoro::waitFor(service.show(QStringLiteral("first"), QString()));
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.id, 0);
    QCOMPARE(QCoro::waitFor(service.show(QStringLiteral("second"), QString())).id, 1);

    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 2);
    QCOMPARE(server.count(QStringLiteral("GetCapabilities")), serverAtStartUp ? 2 : 1);
}

void TestNotificationService::declinedInitIsNotTriedAgain()
{
    int inits = 0;
    int shows = 0;
    platform::registerNotifier(QStringLiteral("declining"), [&] {
        return std::make_unique<AnsweringNotifier>(platform::NotifierStatus::Declined, &inits, &shows);
    });
    NotificationService service;

    QVERIFY(QCoro::waitFor(service.init()).ok);
    QVERIFY(service.initialised());
    // The backend is still asked to show; whatever it answers is the answer.
    QCOMPARE(QCoro::waitFor(service.show(QStringLiteral("a"), QString())).id, 0);
    QCOMPARE(QCoro::waitFor(service.show(QStringLiteral("b"), QString())).id, 1);
    QCOMPARE(inits, 1);
    QCOMPARE(shows, 2);
}

void TestNotificationService::withoutABackendShowFails()
{
    NotificationService service;
    const NotificationResult result = QCoro::waitFor(service.show(QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("notifications are not available on this system"));
    QCOMPARE(result.id, -1);
    QVERIFY(!service.initialised());
}

// The desktop finds our entry and icon by these names, and Windows our toasts by the id.
void TestNotificationService::identityMatchesTheInstalledDesktopEntry()
{
    const platform::AppIdentity identity = NotificationService::appIdentity();
    QFile entry(QStringLiteral(ORVANE_ASSETS_DIR "/") + identity.programName + QStringLiteral(".desktop"));
    QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entry.fileName()));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QVERIFY(lines.contains("Icon=" + identity.programName.toUtf8()));
    QVERIFY(lines.contains("Name=" + identity.displayName.toUtf8()));
    QVERIFY(identity.appUserModelId.endsWith(QLatin1Char('.') + identity.programName));
    QVERIFY(!QUuid::fromString(identity.activatorClsid).isNull());
}

// While the app lock's cover is up the desktop shows a neutral text, whoever asked: the page's words
// would be read outside the locked window. The cover counts as it is when the system is asked.
void TestNotificationService::coverHidesWhatNotificationsSay_data()
{
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    const QString neutral = QStringLiteral("New activity in Orvane Zavudo");
    QTest::newRow("up before the call") << "up" << neutral << "";
    QTest::newRow("went up while the service was set up") << "up during set-up" << neutral << "";
    QTest::newRow("lifted again") << "up, then down"
                                  << "Mira"
                                  << "lunch at noon?";
    QTest::newRow("never up") << "down"
                              << "Mira"
                              << "lunch at noon?";
}

void TestNotificationService::coverHidesWhatNotificationsSay()
{
    QFETCH(QString, cover);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    NotificationServerProcess server;
    QString error;
    QVERIFY2(server.start({}, &error), qPrintable(error));
    registerFreedesktop();
    NotificationService service;

    AppCover::instance().set(cover == u"up" || cover == u"up, then down");
    if (cover == u"up, then down")
        AppCover::instance().set(false);
    auto shown = service.show(QStringLiteral("Mira"), QStringLiteral("lunch at noon?"));
    // The show is waiting for the service's set-up (a D-Bus call) now.
    QVERIFY(!service.initialised());
    if (cover == u"up during set-up")
        AppCover::instance().set(true);
    const NotificationResult result = QCoro::waitFor(shown);
    QVERIFY2(result.ok, qPrintable(result.error));

    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 1);
    const QJsonArray args = notifyArgs(server.calls(QStringLiteral("Notify")).constFirst());
    QCOMPARE(args.at(3).toString(), summary);
    QCOMPARE(args.at(4).toString(), body);

    // Once the cover is down the next one says what the page said.
    AppCover::instance().set(false);
    QVERIFY(QCoro::waitFor(service.show(QStringLiteral("Ada"), QStringLiteral("done"))).ok);
    QTRY_COMPARE(server.count(QStringLiteral("Notify")), 2);
    const QJsonArray after = notifyArgs(server.calls(QStringLiteral("Notify")).at(1));
    QCOMPARE(after.at(3).toString(), QStringLiteral("Ada"));
    QCOMPARE(after.at(4).toString(), QStringLiteral("done"));
}

QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"

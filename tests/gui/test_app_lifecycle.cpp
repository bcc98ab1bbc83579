#include "linux/LogindSessionLock.h"
#include "ui/AppLifecycle.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {
// tests/support/login1_server.py: a session manager on the test's session bus, told on its standard
// input to lock or unlock the session.
class SessionManager {
public:
    bool start(const QStringList &options)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/login1_server.py")} + options);
        return QTest::qWaitFor([this] { return lines().contains(QStringLiteral("\"ready\"")); }, 10000);
    }
    void send(const char *command)
    {
        m_process.write(QByteArray(command) + '\n');
        const QString sent = QStringLiteral("{\"sent\": \"%1\"}").arg(QLatin1String(command));
        QVERIFY(QTest::qWaitFor([&] { return lines().contains(sent); }, 5000));
    }
    QString lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    ~SessionManager()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
// A top-level whose native window can be replaced, as Qt does when a web view first shows in it.
class Recreatable : public QWidget {
public:
    void replaceNativeWindow()
    {
        hide();
        destroy();
        show();
    }
};
} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT
private slots:
    void minimisingPausesLosingFocusDoesNot();
    void aWidgetIsFollowedToItsNextNativeWindow();
    void sessionLockPauses_data();
    void sessionLockPauses();
    void withoutSessionManagerNothingHappens();
};

void TestAppLifecycle::minimisingPausesLosingFocusDoesNot()
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AppLifecycle &lifecycle = AppLifecycle::instance();
    lifecycle.watch(window.windowHandle());
    QSignalSpy paused(&lifecycle, &AppLifecycle::paused);
    QSignalSpy resumed(&lifecycle, &AppLifecycle::resumed);

    // Another window takes the focus: inactive, not paused.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QCOMPARE(paused.size(), 0);

    window.showMinimized();
    QTRY_COMPARE(paused.size(), 1);
    QVERIFY(lifecycle.isPaused());
    window.showNormal();
    QTRY_COMPARE(resumed.size(), 1);
    QVERIFY(!lifecycle.isPaused());
    lifecycle.watch(nullptr);
}

void TestAppLifecycle::aWidgetIsFollowedToItsNextNativeWindow()
{
    Recreatable window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AppLifecycle &lifecycle = AppLifecycle::instance();
    lifecycle.watchWidget(&window);
    QPointer<QWindow> first = window.windowHandle();
    window.replaceNativeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!first);
    QSignalSpy paused(&lifecycle, &AppLifecycle::paused);
    QSignalSpy resumed(&lifecycle, &AppLifecycle::resumed);

    window.showMinimized();
    QTRY_COMPARE(paused.size(), 1);
    window.showNormal();
    QTRY_COMPARE(resumed.size(), 1);
    lifecycle.watch(nullptr);
}

void TestAppLifecycle::sessionLockPauses_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("session of this process") << QStringList{};
    QTest::newRow("no session for the pid: the caller's own") << QStringList{"--no-pid-lookup"};
}

void TestAppLifecycle::sessionLockPauses()
{
    QFETCH(QStringList, options);
    SessionManager manager;
    QVERIFY(manager.start(options));

    auto lock = std::make_unique<platform::LogindSessionLock>(QDBusConnection::sessionBus());
    platform::LogindSessionLock *raw = lock.get();
    AppLifecycle &lifecycle = AppLifecycle::instance();
    QSignalSpy paused(&lifecycle, &AppLifecycle::paused);
    QSignalSpy resumed(&lifecycle, &AppLifecycle::resumed);
    lifecycle.setSessionLock(std::move(lock));
    QTRY_COMPARE(raw->sessionPath(), QStringLiteral("/org/freedesktop/login1/session/_37"));

    // Any process on the bus can send a Lock signal; only the session manager's counts. Had the
    // first one counted, the unlock after it would resume and the lock pause a second time.
    manager.send("rogue-lock");
    manager.send("unlock");
    manager.send("lock");
    QTRY_COMPARE(paused.size(), 1);
    QCOMPARE(resumed.size(), 0);
    manager.send("unlock");
    QTRY_COMPARE(resumed.size(), 1);
    QCOMPARE(paused.size(), 1);
    lifecycle.setSessionLock(nullptr);
}

void TestAppLifecycle::withoutSessionManagerNothingHappens()
{
    platform::LogindSessionLock lock(QDBusConnection::sessionBus());
    QVERIFY(!QCoro::waitFor(lock.start()));
    QVERIFY(lock.sessionPath().isEmpty());
    // Dropped while it still waits for an answer: the answer touches nothing, and the session's
    // signals no longer reach the app.
    SessionManager manager;
    QVERIFY(manager.start({}));
    AppLifecycle &lifecycle = AppLifecycle::instance();
    QSignalSpy paused(&lifecycle, &AppLifecycle::paused);
    lifecycle.setSessionLock(std::make_unique<platform::LogindSessionLock>(QDBusConnection::sessionBus()));
    lifecycle.setSessionLock(nullptr);
    QTRY_VERIFY(manager.lines().contains(QStringLiteral("GetSessionByPID")));
    // A lock of the test's own asks after it: its answer, and the Lock signal after that, come on the
    // same connection after the dropped one's answer, which has been handled by the time they arrive.
    platform::LogindSessionLock witness(QDBusConnection::sessionBus());
    QVERIFY(QCoro::waitFor(witness.start()));
    QSignalSpy witnessed(&witness, &platform::SessionLock::lockedChanged);
    manager.send("lock");
    QTRY_COMPARE(witnessed.size(), 1);
    QCOMPARE(paused.size(), 0);
    QVERIFY(!lifecycle.isPaused());
    manager.send("unlock");
    QTRY_COMPARE(witnessed.size(), 2);
}

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"

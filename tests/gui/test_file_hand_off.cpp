#include "JsonLinesProcess.h"
#include "PrivateSystemBus.h"
#include "TestEnvSkip.h"
#include "linux/DesktopFileHandOff.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <chrono>

namespace {
using platform::HandOffResult;
using platform::HandOffRoute;

constexpr std::chrono::milliseconds kTestCallLimit{5000};
// The start of an MP4 file: enough for the desktop's type detection to say video/mp4.
const QByteArray kMp4Bytes = QByteArray("\0\0\0\x18"
                                        "ftypmp42\0\0\0\0mp42isom",
                                        24)
    + QByteArray(1000, '\x11');

// The names a saved file may have: the gallery keeps the appliance's name, made safe for the disk but
// free to hold spaces, quotes and characters a command interpreter would act on.
const QString kAwkwardName = QStringLiteral("clip \"one\" it's $(touch pwned) `id`; a&b.mp4");

// A bus of the test's own with the desktop stand-ins on it (tests/support/desktop_hand_off.py).
class Desktop {
public:
    bool start(const QStringList &options, QString *error)
    {
        return m_bus.start({}, error)
            && m_services.start(
                QStringList{QStringLiteral(ORVANE_DESKTOP_HAND_OFF_PATH), QStringLiteral("--address"), m_bus.address()}
                    + options,
                error);
    }

    std::unique_ptr<platform::DesktopFileHandOff> handOff(platform::DesktopFileHandOff::UrlOpener openDefault)
    {
        return std::make_unique<platform::DesktopFileHandOff>(m_bus.connection(), std::move(openDefault),
                                                              kTestCallLimit);
    }

    // Every call the stand-ins got: a marker call goes last, and its record comes after all of theirs.
    QList<QJsonObject> calls()
    {
        const QDBusMessage marker = QDBusMessage::createMethodCall(
            QStringLiteral("org.orvane.test.HandOff"), QStringLiteral("/org/orvane/test/HandOff"),
            QStringLiteral("org.orvane.test.HandOff"), QStringLiteral("Marker"));
        const QDBusMessage reply = m_bus.connection().call(marker);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("the marker call failed: %s", qPrintable(reply.errorMessage()));
        const bool marked = QTest::qWaitFor([this] { return !m_services.records(QStringLiteral("Marker")).isEmpty(); });
        // A record no test expects, so that a silent stand-in fails the comparison.
        if (!marked)
            return {QJsonObject{{QStringLiteral("method"), QStringLiteral("(no marker)")}}};
        QList<QJsonObject> calls = m_services.records();
        calls.removeIf(
            [](const QJsonObject &call) { return call.value(QStringLiteral("method")) == QLatin1String("Marker"); });
        return calls;
    }

private:
    PrivateSystemBus m_bus;
    JsonLinesProcess m_services;
};

QString methodOf(const QJsonObject &call)
{
    return call.value(QStringLiteral("method")).toString();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A saved file in a folder of its own.
QString saveFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return QFileInfo(file).canonicalFilePath();
}
} // namespace

class TestFileHandOff : public QObject {
    Q_OBJECT
private slots:
    void portalGetsTheFile_data();
    void portalGetsTheFile();
    void shareWithoutPortalShowsTheFile();
    void openWithoutPortalStartsTheDefaultApplication_data();
    void openWithoutPortalStartsTheDefaultApplication();
    void failures_data();
    void failures();
};

// With a portal, both calls hand it a descriptor of the file (the file manager, also present, is not
// asked); share asks for the application chooser, open does not.
void TestFileHandOff::portalGetsTheFile_data()
{
    QTest::addColumn<bool>("share");
    QTest::addColumn<bool>("withFileManager");
    QTest::newRow("share") << true << false;
    QTest::newRow("share, file manager present too") << true << true;
    QTest::newRow("open") << false << false;
    QTest::newRow("open, file manager present too") << false << true;
}

void TestFileHandOff::portalGetsTheFile()
{
    QFETCH(bool, share);
    QFETCH(bool, withFileManager);
    QTemporaryDir dir;
    const QString path = saveFile(dir, kAwkwardName, kMp4Bytes);
    QVERIFY(!path.isEmpty());
    Desktop desktop;
    QString error;
    QStringList options{QStringLiteral("--portal")};
    if (withFileManager)
        options << QStringLiteral("--file-manager");
    QVERIFY2(desktop.start(options, &error), qPrintable(error));
    int defaultOpens = 0;
    const auto handOff = desktop.handOff([&defaultOpens](const QUrl &) { return ++defaultOpens > 0; });

    const HandOffResult result = QCoro::waitFor(share ? handOff->share(path) : handOff->open(path));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.route, HandOffRoute::Portal);

    const QList<QJsonObject> calls = desktop.calls();
    QCOMPARE(calls.size(), 1);
    const QJsonObject call = calls.first();
    QCOMPARE(methodOf(call), QStringLiteral("OpenFile"));
    QCOMPARE(call.value(QStringLiteral("signature")).toString(), QStringLiteral("sha{sv}"));
    QCOMPARE(call.value(QStringLiteral("target")).toString(), path);
    QCOMPARE(call.value(QStringLiteral("sha256")).toString(), sha256(kMp4Bytes));
    const QJsonObject portalOptions = call.value(QStringLiteral("options")).toObject();
    if (share)
        QCOMPARE(portalOptions, (QJsonObject{{QStringLiteral("ask"), true}}));
    else
        QVERIFY(!portalOptions.value(QStringLiteral("ask")).toBool());
    QCOMPARE(defaultOpens, 0);
}

// Without a portal, share asks the file manager to show the file, by its file URI.
void TestFileHandOff::shareWithoutPortalShowsTheFile()
{
    QTemporaryDir dir;
    const QString path = saveFile(dir, kAwkwardName, kMp4Bytes);
    QVERIFY(!path.isEmpty());
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.start({QStringLiteral("--file-manager")}, &error), qPrintable(error));
    const auto handOff = desktop.handOff({});

    const HandOffResult result = QCoro::waitFor(handOff->share(path));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.route, HandOffRoute::FileManager);

    const QList<QJsonObject> calls = desktop.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(methodOf(calls.first()), QStringLiteral("ShowItems"));
    QCOMPARE(calls.first().value(QStringLiteral("signature")).toString(), QStringLiteral("ass"));
    const QJsonArray uris = calls.first().value(QStringLiteral("uris")).toArray();
    QCOMPARE(uris.size(), 1);
    const QUrl uri(uris.first().toString(), QUrl::StrictMode);
    QVERIFY2(uri.isValid(), qPrintable(uris.first().toString()));
    QCOMPARE(uri.scheme(), QStringLiteral("file"));
    QCOMPARE(uri.toLocalFile(), path);
}

// Without a portal, open goes through the desktop's own opener (QDesktopServices) to the default
// application the user's settings name for the type: here a handler installed in this test's own data
// folder, which writes down the arguments it was started with.
void TestFileHandOff::openWithoutPortalStartsTheDefaultApplication_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("clip.mp4");
    QTest::newRow("spaces and quotes") << QStringLiteral("my \"best\" clip's end.mp4");
    QTest::newRow("shell characters") << kAwkwardName;
}

void TestFileHandOff::openWithoutPortalStartsTheDefaultApplication()
{
    QFETCH(QString, name);
    // The desktop's opener, which QDesktopServices starts.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        SKIP_OUTSIDE_TEST_ENV("xdg-open (xdg-utils) is not installed");
    QTemporaryDir home;
    QTemporaryDir saved;
    const QString path = saveFile(saved, name, kMp4Bytes);
    QVERIFY(!path.isEmpty());

    // The handler: each argument ends with a NUL; the file appears complete, by a rename.
    const QString received = home.filePath(QStringLiteral("received"));
    const QString handler = home.filePath(QStringLiteral("player.sh"));
    QFile script(handler);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(received).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("data/applications")));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config")));
    QFile entry(home.filePath(QStringLiteral("data/applications/orvane-test-player.desktop")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test player\nExec=%1 %f\nMimeType=video/mp4;\n")
                    .arg(handler)
                    .toUtf8());
    entry.close();
    QFile mimeApps(home.filePath(QStringLiteral("config/mimeapps.list")));
    QVERIFY(mimeApps.open(QIODevice::WriteOnly));
    mimeApps.write("[Default Applications]\nvideo/mp4=orvane-test-player.desktop\n");
    mimeApps.close();
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");

    // A bus with neither a portal nor a file manager on it.
    Desktop desktop;
    QString error;
    QVERIFY2(desktop.start({}, &error), qPrintable(error));
    const auto handOff = desktop.handOff([](const QUrl &url) { return QDesktopServices::openUrl(url); });

    const HandOffResult result = QCoro::waitFor(handOff->open(path));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.route, HandOffRoute::DefaultApplication);

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(received), 10000);
    QFile arguments(received);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QList<QByteArray> got = arguments.readAll().split('\0');
    // One argument, then the empty remainder after its NUL.
    QCOMPARE(got.size(), 2);
    QCOMPARE(QString::fromUtf8(got.first()), path);
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    QVERIFY(desktop.calls().isEmpty());
}

// Each failure comes back as plain text; a portal that refuses is the desktop's answer, not a reason
// to go round it.
void TestFileHandOff::failures_data()
{
    QTest::addColumn<bool>("share");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("defaultStarts");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");
    const QStringList refusing{QStringLiteral("--portal"), QStringLiteral("--file-manager"),
                               QStringLiteral("--portal-error"), QStringLiteral("sharing is switched off here")};
    const QStringList openFile{QStringLiteral("OpenFile")};
    QTest::newRow("share, portal refuses")
        << true << refusing << true << false << QStringLiteral("sharing is switched off here") << openFile;
    QTest::newRow("open, portal refuses")
        << false << refusing << true << false << QStringLiteral("sharing is switched off here") << openFile;
    QTest::newRow("share, no portal, no file manager")
        << true << QStringList() << true << false
        << QStringLiteral("this desktop has no portal or file manager to hand the file to") << QStringList();
    QTest::newRow("open, no portal, no application")
        << false << QStringList() << false << false << QStringLiteral("no application could be started for this file")
        << QStringList();
    QTest::newRow("share, file gone") << true
                                      << QStringList{QStringLiteral("--portal"), QStringLiteral("--file-manager")}
                                      << true << true
                                      << QStringLiteral("cannot read the file: No such file or directory")
                                      << QStringList();
}

void TestFileHandOff::failures()
{
    QFETCH(bool, share);
    QFETCH(QStringList, options);
    QFETCH(bool, defaultStarts);
    QFETCH(bool, missingFile);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);
    QTemporaryDir dir;
    QString path = saveFile(dir, QStringLiteral("clip.mp4"), kMp4Bytes);
    QVERIFY(!path.isEmpty());
    if (missingFile)
        QVERIFY(QFile::remove(path));
    Desktop desktop;
    QString startError;
    QVERIFY2(desktop.start(options, &startError), qPrintable(startError));
    int defaultOpens = 0;
    const auto handOff = desktop.handOff([&defaultOpens, defaultStarts](const QUrl &) {
        ++defaultOpens;
        return defaultStarts;
    });

    const HandOffResult result = QCoro::waitFor(share ? handOff->share(path) : handOff->open(path));
    QVERIFY(!result.ok);
    QCOMPARE(result.route, HandOffRoute::None);
    QCOMPARE(result.error, error);

    QStringList methods;
    for (const QJsonObject &call : desktop.calls())
        methods << methodOf(call);
    QCOMPARE(methods, calls);
    QCOMPARE(defaultOpens, !share && !defaultStarts ? 1 : 0);
}

QTEST_MAIN(TestFileHandOff)
#include "test_file_hand_off.moc"

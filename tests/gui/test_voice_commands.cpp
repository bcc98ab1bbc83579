// The voice commands' answers reach only the document that asked, and only on the appliance's origin;
// a take starts only with the user's answer and never under the app lock's cover. The page is a real
// one from the devbox; the recorder stands in for the microphone.
#include "DevboxProcess.h"
#include "TempPrefs.h"
#include "screens/LockGate.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/VoiceCommands.h"
#include "services/PrefsService.h"
#include "services/web/bridge/PageOrigin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <QCoroSignal>
#include <QCoroTask>

#include <memory>

namespace {

// Leaves a take of a few seconds' size when stopped, once its gate is open.
class GatedRecorder : public QObject, public platform::AudioRecorder {
    Q_OBJECT
public:
    bool open = true;
    int starts = 0;

    QCoro::Task<bool> askPermission() override { co_return true; }
    QCoro::Task<platform::RecorderStart> start(platform::RecordingSettings, QString path) override
    {
        ++starts;
        m_path = path;
        m_running = true;
        co_return platform::RecorderStart{true, {}};
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        if (!m_running)
            co_return std::nullopt;
        m_running = false;
        if (!open)
            co_await qCoro(this, &GatedRecorder::opened);
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return std::nullopt;
        file.write(QByteArray(5000, 'w'));
        co_return m_path;
    }
    void dispose() override { }

    void letGo()
    {
        open = true;
        emit opened();
    }

signals:
    void opened();

private:
    QString m_path;
    bool m_running = false;
};

// The appliance lets a page in with its key (any port but 80).
QUrl withKey(const QUrl &appliance)
{
    QUrl url = appliance;
    url.setQuery(QStringLiteral("mkey=") + QStringLiteral(ORVANE_TEST_ACCESS_KEY));
    return url;
}

QString title(QWebEnginePage *page)
{
    return QCoro::waitFor(runPageScript(page, QStringLiteral("document.title"))).toString();
}

} // namespace

class TestVoiceCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answersOnlyOnTheAppliancesOrigin_data();
    void answersOnlyOnTheAppliancesOrigin();
    void answerForAPageThatMovedOnIsDropped();
    void answerAndCoverDecideWhetherATakeStarts_data();
    void answerAndCoverDecideWhetherATakeStarts();
    void coverDropsARunningTake();

private:
    // Loads url into the page and gives it the two callbacks, which write what they got into the title.
    bool show(const QUrl &url);

    QUrl appliance() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_devbox.port())); }
    std::unique_ptr<VoiceCommands> makeVoice(std::unique_ptr<platform::AudioRecorder> recorder);

    QTemporaryDir m_temp;
    std::unique_ptr<TempPrefs> m_prefs;
    DevboxProcess m_devbox;
    int m_otherPort = 0;
    std::unique_ptr<QWebEnginePage> m_page;
};

void TestVoiceCommands::initTestCase()
{
    qputenv("TMPDIR", m_temp.path().toUtf8());
    m_prefs = std::make_unique<TempPrefs>();
    m_otherPort = DevboxProcess::unusedPort();
    QString error;
    QVERIFY2(m_devbox.start({QStringLiteral("--other-origin-port"), QString::number(m_otherPort)}, 0, false, &error),
             qPrintable(error));
    m_page = std::make_unique<QWebEnginePage>();
}

bool TestVoiceCommands::show(const QUrl &url)
{
    QSignalSpy loaded(m_page.get(), &QWebEnginePage::loadFinished);
    m_page->load(url);
    if (!loaded.wait(30000) || !loaded.first().first().toBool())
        return false;
    QCoro::waitFor(runPageScript(m_page.get(),
                                 QStringLiteral("window.ovVoiceError=function(c){document.title='error '+c;};"
                                                "window.ovVoiceRecording=function(b){document.title='take '+b.length;};"
                                                "document.title='waiting';")));
    return title(m_page.get()) == QLatin1String("waiting");
}

std::unique_ptr<VoiceCommands> TestVoiceCommands::makeVoice(std::unique_ptr<platform::AudioRecorder> recorder)
{
    // The user allowed the appliance before (the question itself is asked in test_web_voice).
    PrefsService::saveMicrophoneAccess(bridge::originText(appliance()), true);
    return std::make_unique<VoiceCommands>(
        appliance(), QStringLiteral("Orvane Edge"), [this] { return m_page.get(); }, std::move(recorder), nullptr);
}

void TestVoiceCommands::answersOnlyOnTheAppliancesOrigin_data()
{
    QTest::addColumn<bool>("appliancePage");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("pageTitle"); // after the last answer
    const QStringList take{QStringLiteral("{\"cmd\":\"record_start\"}"), QStringLiteral("{\"cmd\":\"record_stop\"}")};
    const QStringList speech{QStringLiteral("{\"cmd\":\"speak\"}")};
    // 5000 bytes are 6668 characters of base64.
    QTest::newRow("appliance: a take") << true << take << QStringLiteral("take 6668");
    QTest::newRow("appliance: speech is not offered") << true << speech << QStringLiteral("error other");
    QTest::newRow("another origin: no take") << false << take << QStringLiteral("waiting");
    QTest::newRow("another origin: no error either") << false << speech << QStringLiteral("waiting");
}

void TestVoiceCommands::answersOnlyOnTheAppliancesOrigin()
{
    QFETCH(bool, appliancePage);
    QFETCH(QStringList, commands);
    QFETCH(QString, pageTitle);

    const QUrl appliance(QStringLiteral("http://127.0.0.1:%1/").arg(m_devbox.port()));
    const QUrl other(QStringLiteral("http://127.0.0.1:%1/").arg(m_otherPort));
    QVERIFY(show(appliancePage ? withKey(appliance) : other));
    const auto voice = makeVoice(std::make_unique<GatedRecorder>());
    QSignalSpy answered(voice.get(), &VoiceCommands::answered);
    for (const QString &command : commands)
        voice->onVoiceCommand(command);
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toBool(), appliancePage);
    // Scripts run in the order given: this one comes after any answer.
    QCOMPARE(title(m_page.get()), pageTitle);
    // A take read is a take deleted, whoever it went to.
    if (!voice->recorder().folder().isEmpty())
        QVERIFY(QDir(voice->recorder().folder()).entryList(QDir::Files).isEmpty());
}

void TestVoiceCommands::answerForAPageThatMovedOnIsDropped()
{
    const QUrl appliance(QStringLiteral("http://127.0.0.1:%1/").arg(m_devbox.port()));
    QVERIFY(show(withKey(appliance)));
    auto recorder = std::make_unique<GatedRecorder>();
    GatedRecorder *gated = recorder.get();
    const auto voice = makeVoice(std::move(recorder));
    QSignalSpy answered(voice.get(), &VoiceCommands::answered);

    voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_start\"}"));
    QTRY_VERIFY(voice->recorder().isRecording());
    gated->open = false;
    voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_stop\"}"));
    // The page starts another document (of the same origin) while the take is being read.
    voice->onDocumentStarting();
    gated->letGo();
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toBool(), false);
    QCOMPARE(title(m_page.get()), QStringLiteral("waiting"));
}

void TestVoiceCommands::answerAndCoverDecideWhetherATakeStarts_data()
{
    QTest::addColumn<int>("answer"); // the user's kept answer: 1 allowed, 0 refused, -1 none
    QTest::addColumn<bool>("covered");
    QTest::addColumn<QString>("pageTitle");
    QTest::newRow("allowed") << 1 << false << QStringLiteral("take 6668");
    QTest::newRow("refused") << 0 << false << QStringLiteral("error not-allowed");
    // Without a screen to ask on, nobody can allow it.
    QTest::newRow("never answered, nobody to ask") << -1 << false << QStringLiteral("error not-allowed");
    QTest::newRow("allowed, under the cover") << 1 << true << QStringLiteral("error not-allowed");
}

void TestVoiceCommands::answerAndCoverDecideWhetherATakeStarts()
{
    QFETCH(int, answer);
    QFETCH(bool, covered);
    QFETCH(QString, pageTitle);
    QVERIFY(show(withKey(appliance())));
    auto recorder = std::make_unique<GatedRecorder>();
    GatedRecorder *gated = recorder.get();
    const auto voice = makeVoice(std::move(recorder));
    const QString origin = bridge::originText(appliance());
    if (answer < 0)
        PrefsService::clearMicrophoneAccess(origin);
    else
        PrefsService::saveMicrophoneAccess(origin, answer == 1);
    LockGate::unlocked().set(!covered);
    const auto uncover = qScopeGuard([] { LockGate::unlocked().set(true); });

    QSignalSpy answered(voice.get(), &VoiceCommands::answered);
    voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_start\"}"));
    if (answer == 1 && !covered) {
        QTRY_VERIFY(voice->recorder().isRecording());
        voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_stop\"}"));
    }
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(title(m_page.get()), pageTitle);
    QCOMPARE(gated->starts, answer == 1 && !covered ? 1 : 0);
    QVERIFY(!voice->recorder().hasTake());
}

void TestVoiceCommands::coverDropsARunningTake()
{
    QVERIFY(show(withKey(appliance())));
    const auto voice = makeVoice(std::make_unique<GatedRecorder>());
    QSignalSpy answered(voice.get(), &VoiceCommands::answered);
    voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_start\"}"));
    QTRY_VERIFY(voice->recorder().isRecording());

    LockGate::unlocked().set(false);
    const auto uncover = qScopeGuard([] { LockGate::unlocked().set(true); });
    QTRY_VERIFY(!voice->recorder().hasTake());
    QVERIFY(!voice->recorder().isRecording());
    LockGate::unlocked().set(true);
    // Unlocked again, the page's stop finds nothing: the take was not kept for it.
    voice->onVoiceCommand(QStringLiteral("{\"cmd\":\"record_stop\"}"));
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(title(m_page.get()), QStringLiteral("error other"));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestVoiceCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_voice_commands.moc"

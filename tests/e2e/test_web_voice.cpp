// Voice capture from the devbox's voice page, in the real web view, recording from the test
// environment's PulseAudio (a sine-wave microphone): the user's answer to the microphone question,
// the top bar's recording indicator, and the app lock's cover.
#include "FakeUserVerifier.h"
#include "WavFile.h"
#include "WebShellHarness.h"
#include "screens/LockGate.h"
#include "screens/web/RecordingIndicator.h"
#include "services/PrefsService.h"
#include "ui/AppLifecycle.h"
#include "ui/ConfirmDialog.h"
#include "ui/Navigator.h"
#include "ui/QuickBackendSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace webtest;

namespace {
// A second of sound at 48 kHz mono 16-bit, after the 44-byte header.
constexpr qint64 kOneSecondFileBytes = 44 + 96000;
constexpr int kAudioWaitMs = 20000;
const QString kOrigin = QStringLiteral("http://127.0.0.1:%1");
const QString kQuestion = QStringLiteral("Allow Orvane Edge Home to use your microphone?");

// Counts the confirmation dialogs shown anywhere in the program.
class DialogCounter : public QObject {
public:
    int shown = 0;
    QPointer<ConfirmDialog> last;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<ConfirmDialog *>(watched)) {
                ++shown;
                last = dialog;
            }
        }
        return false;
    }
};

// Stands in for the desktop's screen locker: locking the session is a pause of the app.
class SessionLockStandIn : public platform::SessionLock {
public:
    QCoro::Task<bool> start() override { co_return true; }
    void set(bool locked) { emit lockedChanged(locked); }
};

QPushButton *button(QWidget *dialog, const QString &name)
{
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->accessibleName() == name)
            return candidate;
    }
    return nullptr;
}

QAction *menuEntry(TopBar *bar, const QString &text)
{
    for (QAction *action : bar->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QString grabPath(const QString &name)
{
    return QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(name);
}

} // namespace

class TestWebVoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void recordsThroughThePagesOwnChannel();
    void microphoneIsTheUsersToGrant_data();
    void microphoneIsTheUsersToGrant();
    void indicatorStopDropsTheTake();
    void coverDropsTheTakeAndRefusesNewOnes();

private:
    QStringList voiceLog(WindowsWebScreen *screen);
    // Every take file in the takes' folders.
    QStringList takes() const;
    QStringList takeFolders() const;
    bool openVoicePage(WindowsWebScreen *screen, QSignalSpy &completed);

    QTemporaryDir m_runtime;
    std::unique_ptr<FreshHome> m_home;
    DialogCounter m_dialogs;
};

void TestWebVoice::initTestCase()
{
    // Takes go to the user's runtime folder: one of this test's own (private, as QTemporaryDir makes it).
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    m_home = std::make_unique<FreshHome>();
    qApp->installEventFilter(&m_dialogs);
}

void TestWebVoice::init()
{
    forgetSession();
    m_dialogs.shown = 0;
}

QStringList TestWebVoice::voiceLog(WindowsWebScreen *screen)
{
    return js(screen,
              QStringLiteral("Array.from(document.querySelectorAll('#voiceLog li:not(.muted)'))"
                             ".map(function(e){return e.textContent;})"))
        .toStringList();
}

QStringList TestWebVoice::takeFolders() const
{
    return QDir(m_runtime.path()).entryList({QStringLiteral("orvane-voice-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QStringList TestWebVoice::takes() const
{
    QStringList found;
    for (const QString &folder : takeFolders()) {
        const QDir dir(QDir(m_runtime.path()).filePath(folder));
        for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden))
            found << dir.filePath(file);
    }
    return found;
}

bool TestWebVoice::openVoicePage(WindowsWebScreen *screen, QSignalSpy &completed)
{
    signIn(screen);
    return waitForPage(screen, completed, 2) && navigate(screen, completed, QStringLiteral("location.href='/voice'"))
        && pathOf(screen->page()) == QLatin1String("/voice");
}

void TestWebVoice::recordsThroughThePagesOwnChannel()
{
    START_DEVBOX(devbox, 0, {});
    PrefsService::saveMicrophoneAccess(kOrigin.arg(devbox.port()), true);
    OPEN_SHELL(devbox.port());
    QVERIFY(openVoicePage(screen.get(), completed));

    // Record and Stop, as a user presses them: the page posts through its own OVVoice object.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QVERIFY(QTest::qWaitFor(
        [&] { return takes().size() == 1 && QFileInfo(takes().first()).size() >= kOneSecondFileBytes; }, kAudioWaitMs));
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStop")));
    QTRY_COMPARE_WITH_TIMEOUT(voiceLog(screen.get()).size(), 1, 15000);
    QVERIFY2(voiceLog(screen.get()).first().startsWith(QStringLiteral("recording: ")),
             qPrintable(voiceLog(screen.get()).first()));

    // window.ovVoiceRecording got the take: the page plays it from a data URL.
    const QString source = js(screen.get(), QStringLiteral("document.getElementById('voiceTake').src")).toString();
    const QString prefix = QStringLiteral("data:audio/wav;base64,");
    QVERIFY(source.startsWith(prefix));
    const std::optional<WavFile> wav = WavFile::parse(QByteArray::fromBase64(source.mid(prefix.size()).toLatin1()));
    QVERIFY(wav);
    QCOMPARE(wav->audioFormat, quint16(1));
    QCOMPARE(wav->sampleRateHz, 48000u);
    QCOMPARE(wav->channelCount, quint16(1));
    QCOMPARE(wav->bitsPerSample, quint16(16));
    QVERIFY(wav->data.size() >= 96000);
    QVERIFY2(wav->peak16() > 1000, qPrintable(QString::number(wav->peak16())));
    QVERIFY(takes().isEmpty());
    // The web view's own player reads it as a second or more of sound.
    QTRY_VERIFY_WITH_TIMEOUT(
        js(screen.get(), QStringLiteral("document.getElementById('voiceTake').duration")).toDouble() >= 1.0, 10000);
    screen->grab().save(grabPath(QStringLiteral("web-voice.png")));

    // Speech recognition is not offered here; commands that are not JSON objects with a known
    // command are dropped (handled in order: the error comes after them).
    js(screen.get(),
       QStringLiteral("OVVoice.postMessage('not json'); OVVoice.postMessage('[1]');"
                      "OVVoice.postMessage(JSON.stringify({cmd:'nope'}));"
                      "OVVoice.postMessage(JSON.stringify({cmd:7}));"
                      "OVVoice.postMessage(JSON.stringify({cmd:'stt_start'}));"));
    QTRY_COMPARE(voiceLog(screen.get()).size(), 2);
    QCOMPARE(voiceLog(screen.get()).last(), QStringLiteral("error: other"));

    // A take running when the page moves on is dropped: gone from the disk, and the next page's
    // stop finds nothing.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QVERIFY(QTest::qWaitFor([&] { return !takes().isEmpty(); }, kAudioWaitMs));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/try'")));
    QTRY_VERIFY(takes().isEmpty());
    js(screen.get(),
       QStringLiteral("window.ovVoiceError=function(c){document.title='voice error: '+c;};"
                      "OVVoice.postMessage(JSON.stringify({cmd:'record_stop'}));"));
    QTRY_COMPARE(js(screen.get(), QStringLiteral("document.title")).toString(), QStringLiteral("voice error: other"));

    // So is one running when the screen closes, and the takes' folder goes with the screen.
    js(screen.get(), QStringLiteral("OVVoice.postMessage(JSON.stringify({cmd:'record_start'}));"));
    QVERIFY(QTest::qWaitFor([&] { return !takes().isEmpty(); }, kAudioWaitMs));
    screen.reset();
    QTRY_VERIFY(takeFolders().isEmpty());
    QCOMPARE(m_dialogs.shown, 0);
}

void TestWebVoice::microphoneIsTheUsersToGrant_data()
{
    QTest::addColumn<QString>("answer"); // the button the user presses
    QTest::addColumn<bool>("allowed");
    QTest::newRow("allow") << QStringLiteral("Allow") << true;
    QTest::newRow("don't allow") << QStringLiteral("Don\u2019t allow") << false;
}

void TestWebVoice::microphoneIsTheUsersToGrant()
{
    QFETCH(QString, answer);
    QFETCH(bool, allowed);
    START_DEVBOX(devbox, 0, {});
    const QString origin = kOrigin.arg(devbox.port());
    PrefsService::clearMicrophoneAccess(origin);
    OPEN_SHELL(devbox.port());
    QVERIFY(openVoicePage(screen.get(), completed));
    RecordingIndicator *indicator = screen->topBar()->recordingIndicator();
    QAction *forget = menuEntry(screen->topBar(), QStringLiteral("Forget microphone permission"));
    QVERIFY(forget);
    QVERIFY(!forget->isEnabled());

    // The first start asks, in plain words, before anything records.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QTRY_COMPARE(m_dialogs.shown, 1);
    QPointer<ConfirmDialog> dialog = m_dialogs.last;
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), kQuestion);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmTitle"))->textFormat(), Qt::PlainText);
    QVERIFY(takeFolders().isEmpty());
    QVERIFY(!indicator->isActive());
    if (allowed) {
        dialog->grab().save(grabPath(QStringLiteral("web-voice-question.png")));
        // The display as the user sees it: the question over the page.
        const QRect area(screen->mapToGlobal(QPoint(0, 0)), screen->size());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(grabPath(QStringLiteral("web-voice-question-over-page.png")));
    }
    QPushButton *choice = button(dialog, answer);
    QVERIFY(choice);
    QTest::mouseClick(choice, Qt::LeftButton);

    // The answer is kept for this appliance, and the menu can forget it.
    QTRY_VERIFY(!dialog);
    QCOMPARE(PrefsService::loadMicrophoneAccess(origin), std::optional<bool>(allowed));
    QVERIFY(forget->isEnabled());
    const auto takeOrRefusal = [&](int logged) {
        if (allowed) {
            QTRY_VERIFY_WITH_TIMEOUT(indicator->isActive(), kAudioWaitMs);
            QVERIFY(QTest::qWaitFor([&] { return !takes().isEmpty(); }, kAudioWaitMs));
            QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStop")));
            QTRY_COMPARE_WITH_TIMEOUT(voiceLog(screen.get()).size(), logged, 15000);
            QVERIFY2(voiceLog(screen.get()).last().startsWith(QStringLiteral("recording: ")),
                     qPrintable(voiceLog(screen.get()).last()));
            QVERIFY(!indicator->isActive());
        } else {
            QTRY_COMPARE(voiceLog(screen.get()).size(), logged);
            QCOMPARE(voiceLog(screen.get()).last(), QStringLiteral("error: not-allowed"));
            QVERIFY(takeFolders().isEmpty());
            QVERIFY(!indicator->isActive());
        }
    };
    takeOrRefusal(1);
    if (QTest::currentTestFailed())
        return;

    // Remembered: the next start asks nobody.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    takeOrRefusal(2);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_dialogs.shown, 1);

    // Forgotten from the menu: the next start asks again; a dismissal is no answer, and refuses.
    screen->topBar()->expand();
    screen->topBar()->openMenu();
    QTRY_VERIFY(screen->topBar()->menu()->isVisible());
    forget->trigger();
    QCOMPARE(PrefsService::loadMicrophoneAccess(origin), std::nullopt);
    QVERIFY(!forget->isEnabled());
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QTRY_COMPARE(m_dialogs.shown, 2);
    dialog = m_dialogs.last;
    QTRY_VERIFY(dialog && dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_COMPARE(voiceLog(screen.get()).size(), 3);
    QCOMPARE(voiceLog(screen.get()).last(), QStringLiteral("error: not-allowed"));
    QCOMPARE(PrefsService::loadMicrophoneAccess(origin), std::nullopt);
    QVERIFY(!forget->isEnabled());
}

void TestWebVoice::indicatorStopDropsTheTake()
{
    START_DEVBOX(devbox, 0, {});
    PrefsService::saveMicrophoneAccess(kOrigin.arg(devbox.port()), true);
    OPEN_SHELL(devbox.port());
    QVERIFY(openVoicePage(screen.get(), completed));
    TopBar *bar = screen->topBar();
    RecordingIndicator *indicator = bar->recordingIndicator();
    QVERIFY(!indicator->isVisible());
    QCOMPARE(bar->height(), TopBar::kCollapsedHeight);

    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QTRY_VERIFY_WITH_TIMEOUT(indicator->isActive(), kAudioWaitMs);
    // Shown on the collapsed bar, which grows to hold it, and on the expanded one.
    QVERIFY(indicator->isVisible());
    QTRY_COMPARE(bar->height(), TopBar::kRecordingHeight);
    QVERIFY(bar->rect().contains(indicator->geometry()));
    QCOMPARE(indicator->stopButton()->accessibleName(), QStringLiteral("Stop recording"));
    bar->grab().save(grabPath(QStringLiteral("web-voice-recording-bar.png")));
    bar->expand();
    QTRY_COMPARE(bar->height(), TopBar::kExpandedHeight);
    QVERIFY(indicator->isVisible());
    QVERIFY(bar->rect().contains(indicator->geometry()));
    bar->grab().save(grabPath(QStringLiteral("web-voice-recording-bar-expanded.png")));
    bar->collapse();
    QVERIFY(QTest::qWaitFor([&] { return !takes().isEmpty(); }, kAudioWaitMs));

    // Stop in the bar drops the take: gone from the disk, and the page's stop gets "other".
    QTest::mouseClick(indicator->stopButton(), Qt::LeftButton);
    QTRY_VERIFY(!indicator->isActive());
    QVERIFY(!indicator->isVisible());
    QTRY_VERIFY(takes().isEmpty());
    QTRY_COMPARE(bar->height(), TopBar::kCollapsedHeight);
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStop")));
    QTRY_COMPARE(voiceLog(screen.get()).size(), 1);
    QCOMPARE(voiceLog(screen.get()).last(), QStringLiteral("error: other"));
}

void TestWebVoice::coverDropsTheTakeAndRefusesNewOnes()
{
    START_DEVBOX(devbox, 0, {});
    PrefsService::saveMicrophoneAccess(kOrigin.arg(devbox.port()), true);
    PrefsService::saveAppLock(false);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    auto *lock = new SessionLockStandIn;
    AppLifecycle::instance().setSessionLock(std::unique_ptr<platform::SessionLock>(lock));

    const std::optional<OrvaneServer> server =
        OrvaneServer::parse(QStringLiteral("%1:%2").arg(kHost).arg(devbox.port()));
    auto *navigator = new Navigator;
    auto *screen = new WindowsWebScreen(*server, QStringLiteral("Orvane Edge Home"));
    QSignalSpy completed(screen, &WindowsWebScreen::navigationCompleted);
    navigator->push(screen);
    LockGate gate(navigator);
    gate.resize(1100, 720);
    gate.show();
    QVERIFY(waitForPage(screen, completed, 1, kFirstPageTimeoutMs));
    QVERIFY(openVoicePage(screen, completed));
    RecordingIndicator *indicator = screen->topBar()->recordingIndicator();

    QVERIFY(clickElement(screen, QStringLiteral("#recordStart")));
    QTRY_VERIFY_WITH_TIMEOUT(indicator->isActive(), kAudioWaitMs);
    QVERIFY(QTest::qWaitFor([&] { return !takes().isEmpty(); }, kAudioWaitMs));

    // The session is locked and comes back with the app lock on: the cover goes up.
    PrefsService::saveAppLock(true);
    lock->set(true);
    lock->set(false);
    QTRY_VERIFY(gate.isLocked());
    QTRY_VERIFY(!indicator->isActive());
    QTRY_VERIFY(takes().isEmpty());
    // A start under the cover is refused, and nothing records.
    js(screen, QStringLiteral("OVVoice.postMessage(JSON.stringify({cmd:'record_start'}));"));
    QTRY_COMPARE(voiceLog(screen).size(), 1);
    QCOMPARE(voiceLog(screen).last(), QStringLiteral("error: not-allowed"));
    QVERIFY(!indicator->isActive());
    QVERIFY(takes().isEmpty());

    // Unlocked: the dropped take is not handed over.
    verifier->answer(platform::VerificationStatus::Verified);
    QTRY_VERIFY(!gate.isLocked());
    js(screen, QStringLiteral("OVVoice.postMessage(JSON.stringify({cmd:'record_stop'}));"));
    QTRY_COMPARE(voiceLog(screen).size(), 2);
    QCOMPARE(voiceLog(screen).last(), QStringLiteral("error: other"));
    PrefsService::saveAppLock(false);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web view composited as the program composites it on this machine.
    quickbackend::apply();
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo Web Voice Test"));
    TestWebVoice test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_voice.moc"

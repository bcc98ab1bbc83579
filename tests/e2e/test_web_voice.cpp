// Voice capture from the devbox's voice page, in the real web view, recording from the test
// environment's PulseAudio (a sine-wave microphone).
#include "WavFile.h"
#include "WebShellHarness.h"
#include "ui/QuickBackendSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace webtest;

namespace {
// A second of sound at 48 kHz mono 16-bit, after the 44-byte header.
constexpr qint64 kOneSecondFileBytes = 44 + 96000;
constexpr int kAudioWaitMs = 20000;
} // namespace

class TestWebVoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsThroughThePagesOwnChannel();

private:
    QStringList voiceLog(WindowsWebScreen *screen);

    QTemporaryDir m_temp;
    std::unique_ptr<FreshHome> m_home;
};

void TestWebVoice::initTestCase()
{
    // Takes go to the temporary folder: one of this test's own.
    qputenv("TMPDIR", m_temp.path().toUtf8());
    m_home = std::make_unique<FreshHome>();
    forgetSession();
}

QStringList TestWebVoice::voiceLog(WindowsWebScreen *screen)
{
    return js(screen,
              QStringLiteral("Array.from(document.querySelectorAll('#voiceLog li:not(.muted)'))"
                             ".map(function(e){return e.textContent;})"))
        .toStringList();
}

void TestWebVoice::recordsThroughThePagesOwnChannel()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    signIn(screen.get());
    QVERIFY(waitForPage(screen.get(), completed, 2));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/voice'")));
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/voice"));
    const QString takePath = QDir(m_temp.path()).filePath(QStringLiteral("ov_voice_take.wav"));

    // Record and Stop, as a user presses them: the page posts through its own OVVoice object.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#recordStart")));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(takePath).size() >= kOneSecondFileBytes; }, kAudioWaitMs));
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
    QVERIFY(!QFileInfo::exists(takePath));
    // The web view's own player reads it as a second or more of sound.
    QTRY_VERIFY_WITH_TIMEOUT(
        js(screen.get(), QStringLiteral("document.getElementById('voiceTake').duration")).toDouble() >= 1.0, 10000);
    screen->grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("web-voice.png")));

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
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(takePath); }, kAudioWaitMs));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/try'")));
    QVERIFY(!QFileInfo::exists(takePath));
    js(screen.get(),
       QStringLiteral("window.ovVoiceError=function(c){document.title='voice error: '+c;};"
                      "OVVoice.postMessage(JSON.stringify({cmd:'record_stop'}));"));
    QTRY_COMPARE(js(screen.get(), QStringLiteral("document.title")).toString(), QStringLiteral("voice error: other"));

    // So is one running when the screen closes.
    js(screen.get(), QStringLiteral("OVVoice.postMessage(JSON.stringify({cmd:'record_start'}));"));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(takePath); }, kAudioWaitMs));
    screen.reset();
    QVERIFY(!QFileInfo::exists(takePath));
    QVERIFY(QDir(m_temp.path()).entryList({QStringLiteral("ov_voice_take*")}, QDir::Files).isEmpty());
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

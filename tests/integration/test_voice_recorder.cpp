// Voice takes from the real audio system: scripts/test-env runs PulseAudio with a 440 Hz sine-wave
// microphone, which hands its samples over in blocks of about two seconds. Takes are private to this
// user: tests run as root, and another account is "nobody" (setpriv, no account to create).
#include "WavFile.h"
#include "qt/QtAudioRecorder.h"
#include "services/OvVoiceRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <memory>

#include <sys/stat.h>

namespace {

// A second of sound at 48 kHz mono 16-bit, after the 44-byte header.
constexpr qint64 kOneSecondFileBytes = 44 + 96000;
constexpr int kAudioWaitMs = 20000;

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;
// Qt reports the owner's bits twice (as owner and as user, who is the owner here).
constexpr QFileDevice::Permissions kUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

std::unique_ptr<OvVoiceRecorder> makeRecorder(const QString &dir, qint64 maxTakeBytes = OvVoiceRecorder::kMaxTakeBytes)
{
    return std::make_unique<OvVoiceRecorder>(std::make_unique<platform::QtAudioRecorder>(), dir, maxTakeBytes);
}

// A folder every account may use, as the shared temporary folder is (mode 1777).
std::unique_ptr<QTemporaryDir> sharedFolder()
{
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/orvane-voice-test-XXXXXX"));
    ::chmod(QFile::encodeName(dir->path()).constData(), 01777);
    return dir;
}

// Runs a command as the account "nobody": its exit code, -1 when it did not run.
int asAnotherAccount(const QStringList &command)
{
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups")}
                      + command);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Everything in a folder, links and hidden entries included.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::optional<QString> start(OvVoiceRecorder &voice)
{
    return QCoro::waitFor(voice.start());
}

std::optional<QString> stop(OvVoiceRecorder &voice)
{
    return QCoro::waitFor(voice.stopBase64());
}

// Leaves a file of an exact size where it was asked to record (no file at all for a size of -1).
class ExactSizeRecorder : public platform::AudioRecorder {
public:
    explicit ExactSizeRecorder(qint64 bytes)
        : m_bytes(bytes)
    {
    }
    QCoro::Task<bool> askPermission() override { co_return true; }
    QCoro::Task<platform::RecorderStart> start(platform::RecordingSettings, QString path) override
    {
        m_path = path;
        co_return platform::RecorderStart{true, {}};
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        if (m_bytes >= 0) {
            QFile file(m_path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                // A pattern at the start and sparse zeros after it: the largest case costs no disk.
                m_written = QByteArray("RIFF-take-").left(m_bytes);
                file.write(m_written);
                file.resize(m_bytes);
            }
        }
        co_return m_path;
    }
    void dispose() override { }
    // The bytes at the start of the file; zeros follow up to its size.
    const QByteArray &written() const { return m_written; }

private:
    qint64 m_bytes;
    QString m_path;
    QByteArray m_written;
};

// Waits until the take's file holds at least this much.
bool waitForFileSize(const QString &path, qint64 bytes)
{
    return QTest::qWaitFor([&] { return QFileInfo(path).size() >= bytes; }, kAudioWaitMs);
}

} // namespace

class TestVoiceRecorder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void takeIsASineWaveAt48kHzMono16Bit();
    void stopWithoutStartGivesNothing();
    void secondStartReplacesTheRunningTake();
    void onlyTakesOfUsableSizeAreHandedOver_data();
    void onlyTakesOfUsableSizeAreHandedOver();
    void cancelledTakeIsDeletedAndNeverHandedOver();
    void releasedRecorderDoesNotStart();
    void withoutAMicrophoneRecordingIsNotAllowed();
    void anotherAccountCannotReadATakeInProgress_data();
    void anotherAccountCannotReadATakeInProgress();
    void plantedFilesChangeNothing_data();
    void plantedFilesChangeNothing();
    void takesGoToTheRuntimeFolderOnlyWhenItIsPrivate_data();
    void takesGoToTheRuntimeFolderOnlyWhenItIsPrivate();
    void takeStopsByItselfAtItsSizeLimit();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVoiceRecorder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestVoiceRecorder::takeIsASineWaveAt48kHzMono16Bit()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    QVERIFY(voice->isRecording());
    // In a folder of its own that only this user may enter, under a name of its own only this user may read.
    const QString path = voice->takePath();
    const QFileInfo folder(voice->folder());
    QCOMPARE(folder.absolutePath(), m_dir->path());
    QCOMPARE(QFileInfo(path).absolutePath(), folder.absoluteFilePath());
    QCOMPARE(folder.permissions() & ~kUserBits, kOwnerOnlyFolder);
    QVERIFY(waitForFileSize(path, kOneSecondFileBytes));
    QCOMPARE(QFileInfo(path).permissions() & ~kUserBits, kOwnerOnlyFile);
    QVERIFY2(QFileInfo(path).fileName().size() >= 32, qPrintable(path));

    const std::optional<QString> take = stop(*voice);
    QVERIFY(take);
    QVERIFY(!voice->isRecording());
    const std::optional<WavFile> wav = WavFile::parse(QByteArray::fromBase64(take->toLatin1()));
    QVERIFY(wav);
    QCOMPARE(wav->audioFormat, quint16(1));
    QCOMPARE(wav->sampleRateHz, 48000u);
    QCOMPARE(wav->channelCount, quint16(1));
    QCOMPARE(wav->bitsPerSample, quint16(16));
    QCOMPARE(wav->blockAlignBytes, quint16(2));
    QCOMPARE(wav->byteRate, 96000u);
    QCOMPARE(wav->dataSize, quint32(wav->data.size()));
    QCOMPARE(wav->riffSize, 36 + wav->dataSize);
    QVERIFY2(wav->data.size() >= 96000, qPrintable(QString::number(wav->data.size())));
    // The sine source's default amplitude is far above silence (and far below full scale).
    QVERIFY2(wav->peak16() > 1000, qPrintable(QString::number(wav->peak16())));

    // Delivered means gone from the disk, under any name; the folder goes with the recorder.
    QVERIFY(entries(folder.absoluteFilePath()).isEmpty());
    voice.reset();
    QTRY_VERIFY(entries(m_dir->path()).isEmpty());
}

void TestVoiceRecorder::stopWithoutStartGivesNothing()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(stop(*voice), std::nullopt);
    QVERIFY(!voice->isRecording());
}

void TestVoiceRecorder::secondStartReplacesTheRunningTake()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    const QString first = voice->takePath();
    QVERIFY(waitForFileSize(first, kOneSecondFileBytes));

    QCOMPARE(start(*voice), std::nullopt);
    QVERIFY(voice->isRecording());
    // A new file, not the first take going on; the first one is gone.
    QVERIFY(voice->takePath() != first);
    QVERIFY(QFileInfo(voice->takePath()).size() < kOneSecondFileBytes);
    QTRY_VERIFY(!QFileInfo::exists(first));
    QVERIFY(waitForFileSize(voice->takePath(), kOneSecondFileBytes));

    const std::optional<QString> take = stop(*voice);
    QVERIFY(take);
    QVERIFY(WavFile::parse(QByteArray::fromBase64(take->toLatin1())));
    // One take came out; there is nothing more.
    QCOMPARE(stop(*voice), std::nullopt);
}

void TestVoiceRecorder::onlyTakesOfUsableSizeAreHandedOver_data()
{
    QTest::addColumn<qint64>("fileBytes"); // -1: the recorder answers a path where no file is
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("no file") << qint64(-1) << false;
    QTest::newRow("empty file") << qint64(0) << false;
    QTest::newRow("a header alone") << qint64(44) << false;
    QTest::newRow("one byte short") << OvVoiceRecorder::kMinTakeBytes - 1 << false;
    QTest::newRow("just long enough") << OvVoiceRecorder::kMinTakeBytes << true;
    QTest::newRow("the longest take") << OvVoiceRecorder::kMaxTakeBytes << true;
    QTest::newRow("one byte too long") << OvVoiceRecorder::kMaxTakeBytes + 1 << false;
}

void TestVoiceRecorder::onlyTakesOfUsableSizeAreHandedOver()
{
    // The audio system always has a block ready when a stream opens, so a real take is never this
    // short: the rule is checked with a recorder that leaves a file of an exact size.
    QFETCH(qint64, fileBytes);
    QFETCH(bool, handedOver);
    auto recorder = std::make_unique<ExactSizeRecorder>(fileBytes);
    ExactSizeRecorder *stand = recorder.get();
    OvVoiceRecorder voice(std::move(recorder), m_dir->path());
    QCOMPARE(start(voice), std::nullopt);
    const std::optional<QString> take = stop(voice);
    QCOMPARE(take.has_value(), handedOver);
    if (take) {
        const QByteArray bytes = QByteArray::fromBase64(take->toLatin1());
        QCOMPARE(bytes.size(), fileBytes);
        QVERIFY(bytes.startsWith(stand->written()));
        QCOMPARE(bytes.count('\0'), fileBytes - stand->written().size());
    }
    QVERIFY(entries(voice.folder()).isEmpty());
}

void TestVoiceRecorder::cancelledTakeIsDeletedAndNeverHandedOver()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    const QString path = voice->takePath();
    QVERIFY(waitForFileSize(path, kOneSecondFileBytes));
    QCoro::waitFor(voice->cancel());
    QVERIFY(!voice->isRecording());
    QVERIFY(!voice->hasTake());
    QTRY_VERIFY(!QFileInfo::exists(path));
    QCOMPARE(stop(*voice), std::nullopt);
}

void TestVoiceRecorder::releasedRecorderDoesNotStart()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    voice->dispose();
    QVERIFY(!voice->isRecording());
    // The take and its folder are gone.
    QTRY_VERIFY(entries(m_dir->path()).isEmpty());
    QCOMPARE(start(*voice), QStringLiteral("other"));
    QCOMPARE(stop(*voice), std::nullopt);
}

void TestVoiceRecorder::withoutAMicrophoneRecordingIsNotAllowed()
{
    if (qEnvironmentVariable("ORVANE_NO_MICROPHONE") != QLatin1String("1"))
        QSKIP("needs an audio system without a microphone: run as test_voice_recorder_without_microphone");
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), QStringLiteral("not-allowed"));
    QVERIFY(!voice->isRecording());
    QVERIFY(!voice->hasTake());
    QVERIFY(entries(m_dir->path()).isEmpty());
    QCOMPARE(stop(*voice), std::nullopt);
}

void TestVoiceRecorder::anotherAccountCannotReadATakeInProgress_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("readable");
    // The fixture: "nobody" does read a file of ours in the shared folder, so the rows below fail for
    // the take's own sake, not because the other account cannot read anything at all.
    QTest::newRow("a readable file beside the take's folder") << QStringLiteral("beside") << true;
    QTest::newRow("the take") << QStringLiteral("take") << false;
    QTest::newRow("the take's folder") << QStringLiteral("folder") << false;
}

void TestVoiceRecorder::anotherAccountCannotReadATakeInProgress()
{
    QFETCH(QString, what);
    QFETCH(bool, readable);
    const std::unique_ptr<QTemporaryDir> shared = sharedFolder();
    QVERIFY(shared->isValid());
    const QString beside = shared->filePath(QStringLiteral("beside.txt"));
    QFile open(beside);
    QVERIFY(open.open(QIODevice::WriteOnly));
    open.write("readable by anyone");
    open.close();
    QVERIFY(open.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther));

    auto voice = makeRecorder(shared->path());
    QCOMPARE(start(*voice), std::nullopt);
    const QString take = voice->takePath();
    QVERIFY(waitForFileSize(take, kOneSecondFileBytes));
    QVERIFY(voice->isRecording());

    QStringList command;
    if (what == u"beside")
        command = {QStringLiteral("cat"), beside};
    else if (what == u"take")
        command = {QStringLiteral("cat"), take};
    else
        command = {QStringLiteral("ls"), voice->folder()};
    const int exitCode = asAnotherAccount(command);
    QVERIFY2(exitCode >= 0, "setpriv did not run");
    QCOMPARE(exitCode == 0, readable);
}

void TestVoiceRecorder::plantedFilesChangeNothing_data()
{
    QTest::addColumn<QString>("name"); // in the shared folder the takes' folder is made in
    QTest::addColumn<QString>("kind"); // "link" to a file of the user's, or "file"
    QTest::newRow("a link at the old take name") << QStringLiteral("ov_voice_take.wav") << QStringLiteral("link");
    QTest::newRow("a file at the old take name") << QStringLiteral("ov_voice_take.wav") << QStringLiteral("file");
    QTest::newRow("a link at the old name of a take being read")
        << QStringLiteral("ov_voice_take.wav.1") << QStringLiteral("link");
    QTest::newRow("a link at the old name of the next take being read")
        << QStringLiteral("ov_voice_take.wav.2") << QStringLiteral("link");
}

void TestVoiceRecorder::plantedFilesChangeNothing()
{
    // Another account plants something at a name it can predict, hoping a take is written through it
    // (into a file of the user's) or into something it can read.
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const std::unique_ptr<QTemporaryDir> shared = sharedFolder();
    QVERIFY(shared->isValid());
    QTemporaryDir home;
    const QString victim = home.filePath(QStringLiteral("precious.txt"));
    const QByteArray precious("the user's own words");
    for (const QString &path : {victim, shared->filePath(name)}) {
        if (path != victim && kind == u"link")
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(precious);
    }
    if (kind == u"link")
        QVERIFY(QFile::link(victim, shared->filePath(name)));
    const QStringList planted = entries(shared->path());

    // Two takes, each recorded and delivered (the old code renamed the first one to ".1").
    auto voice = makeRecorder(shared->path());
    for (int take = 0; take < 2; ++take) {
        QCOMPARE(start(*voice), std::nullopt);
        QVERIFY(voice->folder() != shared->filePath(name));
        QVERIFY(waitForFileSize(voice->takePath(), kOneSecondFileBytes));
        const std::optional<QString> delivered = stop(*voice);
        QVERIFY(delivered);
        QVERIFY(WavFile::parse(QByteArray::fromBase64(delivered->toLatin1())));
    }
    voice.reset();

    QTRY_COMPARE(entries(shared->path()), planted);
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), precious);
    if (kind == u"link") {
        QCOMPARE(QFileInfo(shared->filePath(name)).symLinkTarget(), victim);
    } else {
        QFile file(shared->filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), precious);
    }
}

void TestVoiceRecorder::takesGoToTheRuntimeFolderOnlyWhenItIsPrivate_data()
{
    QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR names
    QTest::addColumn<bool>("used");
    QTest::newRow("a private folder of the user's") << QStringLiteral("private") << true;
    QTest::newRow("a folder others may enter") << QStringLiteral("open") << false;
    QTest::newRow("a link to a private folder") << QStringLiteral("link") << false;
    QTest::newRow("another account's folder") << QStringLiteral("foreign") << false;
    QTest::newRow("a relative path") << QStringLiteral("relative") << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestVoiceRecorder::takesGoToTheRuntimeFolderOnlyWhenItIsPrivate()
{
    QFETCH(QString, runtime);
    QFETCH(bool, used);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&saved] { qputenv("XDG_RUNTIME_DIR", saved); });
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, kOwnerOnlyFolder));
    QString named = folder;
    if (runtime == u"open")
        QVERIFY(QFile::setPermissions(folder, kOwnerOnlyFolder | QFileDevice::ReadOther | QFileDevice::ExeOther));
    if (runtime == u"link") {
        named = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, named));
    }
    if (runtime == u"foreign")
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), folder}), 0);
    if (runtime == u"relative")
        named = QStringLiteral("runtime");
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(named));
    QCOMPARE(OvVoiceRecorder::defaultBaseDir() == named, used);
    if (!used)
        QCOMPARE(OvVoiceRecorder::defaultBaseDir(), QDir::tempPath());
}

void TestVoiceRecorder::takeStopsByItselfAtItsSizeLimit()
{
    // Half a second of sound: less than the first block the sine source hands over.
    constexpr qint64 kLimitBytes = 44 + 48000;
    auto voice = makeRecorder(m_dir->path(), kLimitBytes);
    QSignalSpy recording(voice.get(), &OvVoiceRecorder::recordingChanged);
    QCOMPARE(start(*voice), std::nullopt);
    QCOMPARE(recording.size(), 1);
    const QString path = voice->takePath();
    // It stops by itself, the microphone let go; the take waits for the page's stop.
    QTRY_VERIFY_WITH_TIMEOUT(!voice->isRecording(), kAudioWaitMs);
    QCOMPARE(recording.size(), 2);
    QCOMPARE(recording.last().first().toBool(), false);
    QVERIFY(voice->hasTake());
    QTRY_COMPARE(QFileInfo(path).size(), kLimitBytes);

    const std::optional<QString> take = stop(*voice);
    QVERIFY(take);
    const std::optional<WavFile> wav = WavFile::parse(QByteArray::fromBase64(take->toLatin1()));
    QVERIFY(wav);
    QCOMPARE(wav->data.size(), kLimitBytes - 44);
    QCOMPARE(wav->dataSize, quint32(kLimitBytes - 44));
    QVERIFY(!voice->hasTake());
}

QTEST_GUILESS_MAIN(TestVoiceRecorder)
#include "test_voice_recorder.moc"

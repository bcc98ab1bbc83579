// Voice takes from the real audio system: scripts/test-env runs PulseAudio with a 440 Hz sine-wave
// microphone, which hands its samples over in blocks of about two seconds.
#include "WavFile.h"
#include "qt/QtAudioRecorder.h"
#include "services/OvVoiceRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <memory>

namespace {

// A second of sound at 48 kHz mono 16-bit, after the 44-byte header.
constexpr qint64 kOneSecondFileBytes = 44 + 96000;
constexpr int kAudioWaitMs = 20000;

std::unique_ptr<OvVoiceRecorder> makeRecorder(const QString &dir)
{
    return std::make_unique<OvVoiceRecorder>(std::make_unique<platform::QtAudioRecorder>(), dir);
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
    QCOMPARE(voice->takePath(), m_dir->filePath(QStringLiteral("ov_voice_take.wav")));
    QCOMPARE(start(*voice), std::nullopt);
    QVERIFY(voice->isRecording());
    QVERIFY(waitForFileSize(voice->takePath(), kOneSecondFileBytes));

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

    // Delivered means gone from the disk, under any name.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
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
    QVERIFY(waitForFileSize(voice->takePath(), kOneSecondFileBytes));

    QCOMPARE(start(*voice), std::nullopt);
    QVERIFY(voice->isRecording());
    // A new file, not the first take going on.
    QVERIFY(QFileInfo(voice->takePath()).size() < kOneSecondFileBytes);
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
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestVoiceRecorder::cancelledTakeIsDeletedAndNeverHandedOver()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    QVERIFY(waitForFileSize(voice->takePath(), kOneSecondFileBytes));
    QCoro::waitFor(voice->cancel());
    QVERIFY(!voice->isRecording());
    QVERIFY(!QFileInfo::exists(voice->takePath()));
    QCOMPARE(stop(*voice), std::nullopt);
}

void TestVoiceRecorder::releasedRecorderDoesNotStart()
{
    auto voice = makeRecorder(m_dir->path());
    QCOMPARE(start(*voice), std::nullopt);
    voice->dispose();
    QVERIFY(!voice->isRecording());
    QVERIFY(!QFileInfo::exists(voice->takePath()));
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
    QVERIFY(!QFileInfo::exists(voice->takePath()));
    QCOMPARE(stop(*voice), std::nullopt);
}

QTEST_GUILESS_MAIN(TestVoiceRecorder)
#include "test_voice_recorder.moc"

#include "QtAudioRecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace platform {
namespace {

constexpr qint64 kReadChunkBytes = 16 * 1024;

QAudioFormat pcm16(const RecordingSettings &settings)
{
    QAudioFormat format;
    format.setSampleRate(settings.sampleRateHz);
    format.setChannelCount(settings.channelCount);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

RecorderStart failed(const QString &why)
{
    return RecorderStart{false, why};
}

} // namespace

QtAudioRecorder::QtAudioRecorder(QObject *parent)
    : QObject(parent)
{
}

QtAudioRecorder::~QtAudioRecorder()
{
    dispose();
}

QCoro::Task<bool> QtAudioRecorder::askPermission()
{
    if (m_disposed)
        co_return false;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return false;
    // Linux asks nobody: the microphone may be used when the audio system opens it. A short probe,
    // closed at once; the take opens its own stream.
    QAudioSource probe(device, pcm16(RecordingSettings{}));
    QIODevice *opened = probe.start();
    const bool ok = opened && probe.error() == QAudio::NoError;
    probe.stop();
    co_return ok;
}

QCoro::Task<RecorderStart> QtAudioRecorder::start(RecordingSettings settings, QString path)
{
    if (m_disposed)
        co_return failed(QStringLiteral("the recorder was released"));
    if (m_source) {
        stopSource();
        m_writer.finish();
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return failed(QStringLiteral("no microphone"));
    const QAudioFormat format = pcm16(settings);
    if (!device.isFormatSupported(format))
        co_return failed(QStringLiteral("the microphone does not record %1 Hz, %2 channel(s), 16-bit")
                             .arg(settings.sampleRateHz)
                             .arg(settings.channelCount));
    const wav::PcmFormat wavFormat{quint32(settings.sampleRateHz), quint16(settings.channelCount), 16};
    if (!m_writer.open(path, wavFormat))
        co_return failed(QStringLiteral("cannot write the take: %1").arg(m_writer.errorString()));

    m_source = std::make_unique<QAudioSource>(device, format);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        const int code = int(m_source->error());
        stopSource();
        m_writer.abandon();
        co_return failed(QStringLiteral("the microphone did not open (error %1)").arg(code));
    }
    m_path = path;
    m_writeFailed = false;
    connect(m_device, &QIODevice::readyRead, this, &QtAudioRecorder::readAvailable);
    co_return RecorderStart{true, {}};
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop()
{
    if (!m_source)
        co_return std::nullopt;
    // What arrived since the last signal belongs to the take too.
    readAvailable();
    stopSource();
    if (!m_writer.finish())
        co_return std::nullopt;
    co_return m_path;
}

void QtAudioRecorder::dispose()
{
    m_disposed = true;
    if (m_source) {
        stopSource();
        m_writer.finish();
    }
}

void QtAudioRecorder::readAvailable()
{
    if (!m_device)
        return;
    char buffer[kReadChunkBytes];
    for (;;) {
        const qint64 got = m_device->read(buffer, kReadChunkBytes);
        if (got <= 0)
            break;
        // After a failed write (disk full, the size limit) the rest is read and dropped: the take
        // keeps what was written.
        if (!m_writeFailed && !m_writer.append(buffer, got))
            m_writeFailed = true;
    }
}

void QtAudioRecorder::stopSource()
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    if (m_source) {
        m_source->stop(); // deletes the device
        m_source.reset();
    }
}

} // namespace platform

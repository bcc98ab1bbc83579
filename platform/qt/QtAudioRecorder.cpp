#include "QtAudioRecorder.h"

#include "DiskQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoroFuture>
#include <QMediaDevices>

#include <algorithm>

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
    QPointer self(this);
    if (m_disposed)
        co_return failed(QStringLiteral("the recorder was released"));
    if (m_file) {
        stopSource();
        finishFile();
    }
    const quint64 take = ++m_take;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return failed(QStringLiteral("no microphone"));
    const QAudioFormat format = pcm16(settings);
    if (!device.isFormatSupported(format))
        co_return failed(QStringLiteral("the microphone does not record %1 Hz, %2 channel(s), 16-bit")
                             .arg(settings.sampleRateHz)
                             .arg(settings.channelCount));
    const wav::PcmFormat wavFormat{quint32(settings.sampleRateHz), quint16(settings.channelCount), 16};
    auto file = std::make_shared<TakeFile>();
    QFuture<QString> opening = diskqueue::run([file, path, wavFormat] {
        return file->writer.open(path, wavFormat) ? QString() : file->writer.errorString();
    });
    const QString openError = co_await opening;
    if (!self || m_disposed || take != m_take) {
        // Released, or another take began meanwhile: this one's file is closed and left to its owner.
        diskqueue::run([file] { file->writer.finish(); });
        co_return failed(QStringLiteral("the take was given up while its file was made"));
    }
    if (!openError.isEmpty())
        co_return failed(QStringLiteral("cannot write the take: %1").arg(openError));

    m_source = std::make_unique<QAudioSource>(device, format);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        const int code = int(m_source->error());
        stopSource();
        diskqueue::run([file] { file->writer.abandon(); });
        co_return failed(QStringLiteral("the microphone did not open (error %1)").arg(code));
    }
    m_file = std::move(file);
    m_path = path;
    m_settings = std::move(settings);
    m_queuedBytes = 0;
    m_blockBytes = wavFormat.blockAlignBytes();
    m_full = false;
    connect(m_device, &QIODevice::readyRead, this, &QtAudioRecorder::readAvailable);
    co_return RecorderStart{true, {}};
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop()
{
    if (!m_file)
        co_return std::nullopt;
    // What arrived since the last signal belongs to the take too.
    readAvailable();
    stopSource();
    const QString path = m_path;
    QFuture<bool> finishing = finishFile();
    const bool finished = co_await finishing;
    if (!finished)
        co_return std::nullopt;
    co_return path;
}

void QtAudioRecorder::dispose()
{
    m_disposed = true;
    ++m_take;
    stopSource();
    if (m_file)
        finishFile();
}

QFuture<bool> QtAudioRecorder::finishFile()
{
    std::shared_ptr<TakeFile> file = std::exchange(m_file, nullptr);
    m_path.clear();
    return diskqueue::run([file] { return file->writer.finish(); });
}

void QtAudioRecorder::readAvailable()
{
    if (!m_device || !m_file)
        return;
    // Taking the samples is a copy in memory; the file is written on the disk queue.
    QByteArray samples;
    char buffer[kReadChunkBytes];
    for (;;) {
        const qint64 got = m_device->read(buffer, kReadChunkBytes);
        if (got <= 0)
            break;
        if (!m_full)
            samples.append(buffer, got);
    }
    if (samples.isEmpty())
        return;
    if (m_settings.maxDataBytes > 0) {
        qint64 room = m_settings.maxDataBytes - m_queuedBytes;
        room -= room % m_blockBytes;
        if (samples.size() >= room) {
            samples.truncate(std::max<qint64>(room, 0));
            m_full = true;
            // Not from inside the device's own signal: stopping the source deletes the device.
            QMetaObject::invokeMethod(
                this, [this, take = m_take] { endAtLimit(take); }, Qt::QueuedConnection);
        }
    }
    m_queuedBytes += samples.size();
    if (samples.isEmpty())
        return;
    // After a failed write (disk full, the WAV size limit) the rest is dropped: the take keeps what was
    // written.
    diskqueue::run([file = m_file, samples] {
        if (!file->failed && !file->writer.append(samples.constData(), samples.size()))
            file->failed = true;
    });
}

void QtAudioRecorder::endAtLimit(quint64 take)
{
    if (take != m_take || !m_source)
        return;
    stopSource();
    if (m_settings.reachedLimit)
        m_settings.reachedLimit();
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

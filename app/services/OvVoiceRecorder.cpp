#include "OvVoiceRecorder.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

// Reads the take and deletes it, off the GUI thread: a take may be megabytes.
std::optional<QString> readAndDelete(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    QByteArray bytes;
    if (size <= OvVoiceRecorder::kMaxTakeBytes)
        bytes = file.read(OvVoiceRecorder::kMaxTakeBytes + 1);
    file.close();
    QFile::remove(path);
    if (bytes.size() < OvVoiceRecorder::kMinTakeBytes || bytes.size() > OvVoiceRecorder::kMaxTakeBytes)
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

OvVoiceRecorder::OvVoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder, QString tempDir, QObject *parent)
    : QObject(parent)
    , m_recorder(std::move(recorder))
    , m_tempDir(std::move(tempDir))
{
}

OvVoiceRecorder::~OvVoiceRecorder()
{
    dispose();
}

QString OvVoiceRecorder::takePath() const
{
    return m_tempDir + QLatin1Char('/') + QLatin1String(kTakeFileName);
}

QCoro::Task<std::optional<QString>> OvVoiceRecorder::start()
{
    QPointer self(this);
    if (m_isRecording) {
        co_await cancel();
        if (!self)
            co_return QString::fromLatin1(kOther);
    }
    if (!m_recorder)
        co_return QString::fromLatin1(kOther);
    const bool granted = co_await m_recorder->askPermission();
    if (!self || !m_recorder)
        co_return QString::fromLatin1(kOther);
    if (!granted)
        co_return QString::fromLatin1(kNotAllowed);
    if (m_tempDir.isEmpty() || !QFileInfo(m_tempDir).isDir())
        co_return QString::fromLatin1(kOther);
    m_path = takePath();
    const platform::RecordingSettings settings;
    const QString path = *m_path;
    const platform::RecorderStart started = co_await m_recorder->start(settings, path);
    if (!self)
        co_return QString::fromLatin1(kOther);
    if (!started.ok) {
        applog::line(QStringLiteral("voice: the take did not start: %1").arg(started.error));
        co_return QString::fromLatin1(kOther);
    }
    m_isRecording = true;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OvVoiceRecorder::stopBase64()
{
    QPointer self(this);
    std::optional<QString> answered;
    if (m_recorder)
        answered = co_await m_recorder->stop();
    if (!self)
        co_return std::nullopt;
    m_isRecording = false;
    const QString path = answered.value_or(m_path.value_or(QString()));
    if (path.isEmpty() || !QFile::exists(path))
        co_return std::nullopt;
    // Read under a name of its own: a take started meanwhile writes a new file at the usual path.
    const QString reading = path + QStringLiteral(".%1").arg(++m_reads);
    QFile::remove(reading);
    if (!QFile::rename(path, reading)) {
        QFile::remove(path);
        co_return std::nullopt;
    }
    QFuture<std::optional<QString>> job = QtConcurrent::run(readAndDelete, reading);
    std::optional<QString> take = co_await job;
    co_return take;
}

QCoro::Task<> OvVoiceRecorder::cancel()
{
    QPointer self(this);
    std::optional<QString> answered;
    if (m_recorder)
        answered = co_await m_recorder->stop();
    // The words of a cancelled take are nobody's business: gone from the disk, and never handed over.
    if (answered)
        QFile::remove(*answered);
    if (!self)
        co_return;
    if (m_path && m_path != answered)
        QFile::remove(*m_path);
    m_path.reset();
    m_isRecording = false;
}

void OvVoiceRecorder::dispose()
{
    if (!m_recorder)
        return;
    const bool wasRecording = m_isRecording;
    m_recorder->dispose();
    m_recorder.reset();
    m_isRecording = false;
    if (wasRecording && m_path)
        QFile::remove(*m_path);
}

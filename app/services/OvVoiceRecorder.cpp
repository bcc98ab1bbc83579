/*
 * Records voice takes through the platform recorder into a private folder, hands a stopped take
 * back as base64 and removes every take file through the disk queue. start() marks m_starting
 * while startTake() runs; stopBase64() and cancel() first wait in startsSettled() until no start
 * is running, so a stop or cancel given during a start acts on the take that start produced. Every
 * coroutine holds a QPointer to itself and checks it after each co_await, because the recorder may
 * be destroyed meanwhile. The folder is made once, on the first take, and removed with its
 * contents by dispose().
 */
#include "OvVoiceRecorder.h"

#include "DiskQueue.h"
#include "Log.h"
#include "WavWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroFuture>
#include <QCoroSignal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Reads the take and deletes it, on the disk queue: a take may be megabytes.
std::optional<QString> readAndDelete(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    QByteArray bytes;
    if (size <= maxBytes)
        bytes = file.read(maxBytes + 1);
    file.close();
    // The file is removed whether or not its contents are handed back.
    QFile::remove(path);
    if (bytes.size() < OvVoiceRecorder::kMinTakeBytes || bytes.size() > maxBytes)
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

// A folder only this user may enter, under a name nobody can guess (mkdtemp: mode 0700, never an
// existing path).
std::optional<QString> makePrivateFolder(const QString &base)
{
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("orvane-voice-XXXXXX")));
    if (!dir.isValid())
        return std::nullopt;
    // Without this, the QTemporaryDir's destructor would delete the folder on return.
    dir.setAutoRemove(false);
    return dir.path();
}

// 128 random bits from the system's generator.
QString unguessableName()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // The 16 random bytes become 32 hex characters, giving "take-" plus those characters plus
    // ".wav".
    return QStringLiteral("take-%1.wav")
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex()));
}

} // namespace

OvVoiceRecorder::OvVoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder, QString baseDir,
                                 qint64 maxTakeBytes, QObject *parent)
    : QObject(parent)
    , m_recorder(std::move(recorder))
    , m_baseDir(baseDir.isEmpty() ? defaultBaseDir() : std::move(baseDir))
    , m_maxTakeBytes(maxTakeBytes)
{
}

OvVoiceRecorder::~OvVoiceRecorder()
{
    dispose();
}

QString OvVoiceRecorder::defaultBaseDir()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is absolute, a real directory rather than a symlink,
    // owned by this user and closed to group and others; otherwise the temporary folder is used.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QFileInfo info(runtime);
        constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid() && !(info.permissions() & kOthers))
            return runtime;
    }
#endif
    // Elsewhere the temporary folder is the user's own; the take's folder is private in any case.
    return QDir::tempPath();
}

void OvVoiceRecorder::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    emit recordingChanged(recording);
}

void OvVoiceRecorder::removeLater(const QString &path)
{
    platform::diskqueue::run([path] { QFile::remove(path); });
}

QCoro::Task<std::optional<QString>> OvVoiceRecorder::start()
{
    QPointer self(this);
    // Waits for another start to finish; kOther when this recorder was destroyed while waiting.
    const bool here = co_await startsSettled();
    if (!here)
        co_return QString::fromLatin1(kOther);
    m_starting = true;
    std::optional<QString> answer = co_await startTake();
    // Only a surviving recorder clears the flag and wakes the waiters.
    if (self) {
        m_starting = false;
        emit startSettled();
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> OvVoiceRecorder::startTake()
{
    QPointer self(this);
    // A take already running is cancelled first, which removes its file.
    if (m_take) {
        co_await cancelTake();
        if (!self)
            co_return QString::fromLatin1(kOther);
    }
    if (!m_recorder)
        co_return QString::fromLatin1(kOther);
    const bool granted = co_await m_recorder->askPermission();
    // dispose() may have dropped the recorder while permission was asked.
    if (!self || !m_recorder)
        co_return QString::fromLatin1(kOther);
    if (!granted)
        co_return QString::fromLatin1(kNotAllowed);
    if (!m_folder) {
        QFuture<std::optional<QString>> making =
            platform::diskqueue::run([base = m_baseDir] { return makePrivateFolder(base); });
        std::optional<QString> made = co_await making;
        // The recorder was destroyed or disposed while the folder was made: the new folder is
        // removed so nothing is left behind.
        if (!self || !m_recorder) {
            if (made)
                platform::diskqueue::run([folder = *made] { QDir(folder).removeRecursively(); });
            co_return QString::fromLatin1(kOther);
        }
        if (!made) {
            applog::line(QStringLiteral("voice: no private folder for takes in %1").arg(m_baseDir));
            co_return QString::fromLatin1(kOther);
        }
        // If a folder was set while this one was made, the new one is removed so only one folder
        // is kept and removed later.
        if (!m_folder)
            m_folder = made;
        else
            platform::diskqueue::run([folder = *made] { QDir(folder).removeRecursively(); });
    }
    const QString path = QDir(*m_folder).filePath(unguessableName());
    platform::RecordingSettings settings;
    // The recorder's limit counts audio data only, so the header is subtracted from the whole
    // take's limit; a limit smaller than the header gives 0.
    settings.maxDataBytes = std::max<qint64>(0, m_maxTakeBytes - wav::kHeaderBytes);
    // The path is captured so that a limit reported for an older take is ignored by
    // onLimitReached.
    settings.reachedLimit = [self, path] {
        if (self)
            self->onLimitReached(path);
    };
    const platform::RecorderStart started = co_await m_recorder->start(settings, path);
    if (!self) {
        removeLater(path);
        co_return QString::fromLatin1(kOther);
    }
    if (!started.ok) {
        applog::line(QStringLiteral("voice: the take did not start: %1").arg(started.error));
        removeLater(path);
        co_return QString::fromLatin1(kOther);
    }
    // Two starts at once: the recorder ended the other take when this one began; its file goes.
    if (m_take && *m_take != path)
        removeLater(*m_take);
    m_take = path;
    setRecording(true);
    co_return std::nullopt;
}

void OvVoiceRecorder::onLimitReached(const QString &path)
{
    // Only the current take's limit ends the recording state.
    if (m_take != path)
        return;
    applog::line(QStringLiteral("voice: the take reached %1 bytes and stopped").arg(m_maxTakeBytes));
    setRecording(false);
}

QCoro::Task<bool> OvVoiceRecorder::startsSettled()
{
    QPointer self(this);
    // A loop, because a waiter woken by one settled start may find that another start has set
    // m_starting again.
    while (self && m_starting)
        co_await qCoro(this, &OvVoiceRecorder::startSettled);
    co_return bool(self);
}

QCoro::Task<std::optional<QString>> OvVoiceRecorder::stopBase64()
{
    QPointer self(this);
    // A stop given while its take is starting ends that take.
    const bool here = co_await startsSettled();
    if (!here)
        co_return std::nullopt;
    std::optional<QString> answered;
    if (m_recorder)
        answered = co_await m_recorder->stop();
    if (!self)
        co_return std::nullopt;
    // The take is cleared before the recorder's answer is used; a file the recorder did not hand
    // back is removed.
    const std::optional<QString> take = std::exchange(m_take, std::nullopt);
    setRecording(false);
    if (take && answered != take)
        removeLater(*take);
    if (!answered)
        co_return std::nullopt;
    QFuture<std::optional<QString>> job =
        platform::diskqueue::run([path = *answered, max = m_maxTakeBytes] { return readAndDelete(path, max); });
    std::optional<QString> base64 = co_await job;
    co_return base64;
}

QCoro::Task<> OvVoiceRecorder::cancel()
{
    // A take still starting is cancelled once it runs, not left running.
    const bool here = co_await startsSettled();
    if (here)
        co_await cancelTake();
}

QCoro::Task<> OvVoiceRecorder::cancelTake()
{
    QPointer self(this);
    std::optional<QString> answered;
    if (m_recorder)
        answered = co_await m_recorder->stop();
    // The words of a cancelled take are nobody's business: gone from the disk, and never handed over.
    if (answered)
        removeLater(*answered);
    if (!self)
        co_return;
    const std::optional<QString> take = std::exchange(m_take, std::nullopt);
    // The take's file is removed only when it differs from the answered one, which is already
    // queued for removal.
    if (take && take != answered)
        removeLater(*take);
    setRecording(false);
}

void OvVoiceRecorder::dispose()
{
    // The recorder is dropped as well, so any coroutine resuming later finds no recorder and
    // returns kOther or nothing.
    if (m_recorder) {
        m_recorder->dispose();
        m_recorder.reset();
    }
    m_recording = false;
    m_take.reset();
    // After whatever the recorder queued for its file: the folder goes with everything in it.
    if (const std::optional<QString> folder = std::exchange(m_folder, std::nullopt))
        platform::diskqueue::run([path = *folder] { QDir(path).removeRecursively(); });
}

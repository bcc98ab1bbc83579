#pragma once

#include "AudioRecorder.h"
#include "WavWriter.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace platform {

// Records with QAudioSource from the system's default input (PulseAudio on Linux) into a WAV file of
// 16-bit PCM. The GUI thread only takes the samples from the audio system; the file is created,
// written and finished on the disk queue's thread (DiskQueue.h), in order.
class QtAudioRecorder : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject *parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> askPermission() override;
    QCoro::Task<RecorderStart> start(RecordingSettings settings, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void dispose() override;

    // The microphone is open for a take.
    bool isRecording() const { return m_source != nullptr; }

private:
    // One take's file, used on the disk queue's thread only.
    struct TakeFile {
        wav::WavWriter writer;
        bool failed = false;
    };

    void readAvailable();
    // Stops the source (which deletes its device); the file stays open.
    void stopSource();
    // Queues the end of the take's file; the future says whether it was finished.
    QFuture<bool> finishFile();
    void endAtLimit(quint64 take);

    std::unique_ptr<QAudioSource> m_source;
    // The source's own device: valid only until the source stops.
    QPointer<QIODevice> m_device;
    std::shared_ptr<TakeFile> m_file;
    QString m_path;
    RecordingSettings m_settings;
    qint64 m_queuedBytes = 0;
    int m_blockBytes = 2;
    bool m_full = false;
    quint64 m_take = 0;
    bool m_disposed = false;
};

} // namespace platform

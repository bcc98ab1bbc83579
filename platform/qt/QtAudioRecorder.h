#pragma once

#include "AudioRecorder.h"
#include "WavWriter.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace platform {

// Records with QAudioSource from the system's default input (PulseAudio on Linux) into a WAV file of
// 16-bit PCM, writing each block as it arrives, so that the GUI thread only ever does small writes.
class QtAudioRecorder : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject *parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> askPermission() override;
    QCoro::Task<RecorderStart> start(RecordingSettings settings, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void dispose() override;

    bool isRecording() const { return m_source != nullptr; }

private:
    void readAvailable();
    // Stops the source (which deletes its device) and leaves the writer open.
    void stopSource();

    std::unique_ptr<QAudioSource> m_source;
    // The source's own device: valid only until the source stops.
    QPointer<QIODevice> m_device;
    wav::WavWriter m_writer;
    QString m_path;
    bool m_writeFailed = false;
    bool m_disposed = false;
};

} // namespace platform

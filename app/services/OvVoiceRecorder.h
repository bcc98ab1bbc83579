#pragma once

#include "AudioRecorder.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The page's voice takes: one recorder per web shell, recording from the default microphone into
// "ov_voice_take.wav" in the temporary folder (always that file; a new take replaces it) and handing a
// finished take back in base64. Each call completes whatever the audio system does.
class OvVoiceRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr char kTakeFileName[] = "ov_voice_take.wav";
    // A file below this is a header with next to no sound: nothing worth handing over.
    static constexpr qint64 kMinTakeBytes = 2000;
    // About five and a half minutes at 48 kHz mono 16-bit; a longer take is not read into memory and
    // handed to a page as one text.
    static constexpr qint64 kMaxTakeBytes = 32LL * 1024 * 1024;

    // Error codes start answers, as the page receives them.
    static constexpr char kNotAllowed[] = "not-allowed";
    static constexpr char kOther[] = "other";

    // recorder may be null (no backend on this system): every start then fails with "other".
    explicit OvVoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder, QString tempDir,
                             QObject *parent = nullptr);
    ~OvVoiceRecorder() override;

    // Begins a take (a running one is cancelled first): nothing on success, else "not-allowed" (the
    // microphone may not be used) or "other".
    QCoro::Task<std::optional<QString>> start();
    // Ends the take and answers it in base64; nothing when there is no take, or it is shorter than
    // kMinTakeBytes, longer than kMaxTakeBytes or unreadable. The file is deleted once read.
    QCoro::Task<std::optional<QString>> stopBase64();
    // Ends a take without using it; its file is deleted, so a later stop cannot hand it over.
    QCoro::Task<> cancel();
    // Lets go of the audio system; a take still running is ended unused.
    void dispose();

    bool isRecording() const { return m_isRecording; }
    // Where takes are written.
    QString takePath() const;

private:
    std::unique_ptr<platform::AudioRecorder> m_recorder;
    const QString m_tempDir;
    std::optional<QString> m_path;
    bool m_isRecording = false;
    quint64 m_reads = 0;
};

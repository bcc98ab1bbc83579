#pragma once

#include "AudioRecorder.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The page's voice takes: one recorder per web shell, recording from the default microphone and handing
// a finished take back in base64.
//
// Takes are private: they go into a folder of the recorder's own (mode 0700, an unguessable name, made
// in the user's runtime folder when that is private, else in the temporary folder), each take a new
// file (mode 0600) under an unguessable name, created only where nothing exists yet. A take is removed
// once read, when cancelled, and the folder with everything in it when the recorder is released. Every
// file operation runs on the disk queue's thread, never on the GUI thread. Each call completes whatever
// the audio system does.
class OvVoiceRecorder : public QObject {
    Q_OBJECT
public:
    // A file below this is a header with next to no sound: nothing worth handing over.
    static constexpr qint64 kMinTakeBytes = 2000;
    // About five and a half minutes at 48 kHz mono 16-bit: a take stops by itself at this size (the
    // largest one handed to a page as one text).
    static constexpr qint64 kMaxTakeBytes = 32LL * 1024 * 1024;

    // Error codes start answers, as the page receives them.
    static constexpr char kNotAllowed[] = "not-allowed";
    static constexpr char kOther[] = "other";

    // recorder may be null (no backend on this system): every start then fails with "other". baseDir:
    // where the recorder's own folder is made (empty: defaultBaseDir()). maxTakeBytes: the size at
    // which a take stops by itself (tests pass a small one).
    explicit OvVoiceRecorder(std::unique_ptr<platform::AudioRecorder> recorder, QString baseDir = {},
                             qint64 maxTakeBytes = kMaxTakeBytes, QObject *parent = nullptr);
    ~OvVoiceRecorder() override;

    // The user's runtime folder (XDG_RUNTIME_DIR) when it is a folder of this user's that nobody else
    // may enter, else the temporary folder.
    static QString defaultBaseDir();

    // Begins a take (one running or waiting is dropped first): nothing on success, else "not-allowed"
    // (the microphone may not be used) or "other".
    QCoro::Task<std::optional<QString>> start();
    // Ends the take and answers it in base64; nothing when there is no take, or it is shorter than
    // kMinTakeBytes, longer than the size limit or unreadable. The file is deleted once read.
    QCoro::Task<std::optional<QString>> stopBase64();
    // Ends a take without using it; its file is deleted, so a later stop cannot hand it over.
    QCoro::Task<> cancel();
    // Lets go of the audio system; a take still running is ended unused and the folder removed. Says
    // nothing through recordingChanged (it runs as the owner goes).
    void dispose();

    // The microphone is recording a take (a take that reached its size limit waits for stop, but is
    // no longer recording).
    bool isRecording() const { return m_recording; }
    // There is a take, running or waiting for stop.
    bool hasTake() const { return m_take.has_value(); }
    // The current take's file; empty when there is none.
    QString takePath() const { return m_take.value_or(QString()); }
    // The recorder's own folder; empty until the first take.
    QString folder() const { return m_folder.value_or(QString()); }

signals:
    void recordingChanged(bool recording);
    // A start answered; the next one waiting may go.
    void startSettled();

private:
    // One start at a time: each waits for the one before it to answer, and so do stop and cancel.
    QCoro::Task<std::optional<QString>> startTake();
    // Resumes once no start is under way; false when the recorder went meanwhile.
    QCoro::Task<bool> startsSettled();
    QCoro::Task<> cancelTake();
    void setRecording(bool recording);
    void onLimitReached(const QString &path);
    // Removes a take's file on the disk queue.
    static void removeLater(const QString &path);

    std::unique_ptr<platform::AudioRecorder> m_recorder;
    const QString m_baseDir;
    const qint64 m_maxTakeBytes;
    std::optional<QString> m_folder;
    std::optional<QString> m_take;
    bool m_recording = false;
    bool m_starting = false;
};

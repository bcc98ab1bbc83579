#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// How a take is recorded: linear PCM, 16-bit signed samples, in a WAV file. Automatic gain, echo
// cancellation and noise suppression are whatever the system's input path does; the Qt backend has
// no switches for them.
struct RecordingSettings {
    int sampleRateHz = 48000;
    int channelCount = 1;
    // The most sample bytes a take may hold (0: as many as the file can describe). At that size the
    // take ends by itself: the microphone is let go, the file waits for stop(), and reachedLimit runs
    // (on the caller's thread, after start has answered).
    qint64 maxDataBytes = 0;
    std::function<void()> reachedLimit;
};

struct RecorderStart {
    bool ok = false;
    QString error; // why it did not start (for the log), when not ok
};

// Records from the system's default microphone into a file, one take at a time. Every call
// completes, whatever the audio system does; the object stays usable after a failure.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Whether the microphone may be used now. Where the system has no prompt of its own (Linux), that
    // is: a default input exists and the audio system opens it.
    virtual QCoro::Task<bool> askPermission() = 0;
    // Begins a take into a new file at path (mode 0600); anything already there, a symbolic link
    // included, makes the start fail and is left alone. A take still running is ended first and its
    // file left as it is.
    virtual QCoro::Task<RecorderStart> start(RecordingSettings settings, QString path) = 0;
    // Ends the take (also one that ended at its size limit): the path of its complete file, or nothing
    // when there was no take or the file could not be finished.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends a running take and lets go of the audio system; start fails from then on.
    virtual void dispose() = 0;
};

using AudioRecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

} // namespace platform

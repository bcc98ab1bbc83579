#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What the desktop's media controls are told about the player. Texts are shown by other programs:
// whoever fills it leaves out what must not leave the app (titles while the app is locked, keys).
struct MediaSessionState {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    bool shuffle = false;
    // The current track: a short token of the app's own (never a URL), empty with no track.
    QString trackToken;
    QString title;
    QString artist;
    QString album;
    std::optional<std::chrono::milliseconds> length;
    QString artFile; // a local file's path, or empty
    std::chrono::milliseconds position{0};
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;

    friend bool operator==(const MediaSessionState &, const MediaSessionState &) = default;
};

// The player as the desktop sees it (media keys, the panel's controls). The app publishes its state
// and answers the requests; a request the app cannot take is ignored.
class MediaSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaSession() override = default;

    // Makes the player known to the desktop; false when the system has no place for it (no session bus,
    // the name taken).
    virtual bool start() = 0;
    virtual void publish(const MediaSessionState &state) = 0;
    // A jump in position the desktop could not foresee (a seek, another track started at 0).
    virtual void seeked(std::chrono::milliseconds position) = 0;

signals:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    // Relative to the current position.
    void seekByRequested(std::chrono::milliseconds offset);
    // Absolute, for the track named by token (ignored when it is no longer the current one).
    void setPositionRequested(const QString &trackToken, std::chrono::milliseconds position);
    void shuffleRequested(bool on);
    void raiseRequested();
};

using MediaSessionFactory = std::function<std::unique_ptr<MediaSession>()>;

} // namespace platform

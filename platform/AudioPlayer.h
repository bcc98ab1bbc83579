#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Where the player is with its current item.
enum class ProcessingState { Idle, Loading, Buffering, Ready, Completed };

// Plays a playlist of sources (http/https stream URLs and local file URLs) one after another, in the
// playlist's order or a shuffled order of its own. Nothing is fetched or opened while it is not
// playing. Repeat is always off: at either end of the play order next and previous do nothing, and
// the end of the last item is Completed.
//
// Every change is told through `changed` (processing state, position, buffered position, current
// index, duration, playing, speed); errors of the sources through `failed`, with the system's own text.
// A seek asked for before the item has loaded is kept and made once it has.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Replaces the playlist; the current item becomes startIndex (clamped to the list) at startPosition.
    // Playing stops; the caller plays again when it wants. An empty list leaves nothing to play.
    virtual void setPlaylist(QList<QUrl> sources, int startIndex, std::chrono::milliseconds startPosition) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // To position in the current item, or in item `index` of the playlist when given.
    virtual void seek(std::chrono::milliseconds position, std::optional<int> index = std::nullopt) = 0;
    // The next / previous item of the play order; nothing at its end / start.
    virtual void next() = 0;
    virtual void previous() = 0;
    // On: next and previous follow a shuffled order that starts at the current item.
    virtual void setShuffle(bool on) = 0;

    virtual ProcessingState processingState() const = 0;
    virtual bool playing() const = 0;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds bufferedPosition() const = 0;
    virtual double speed() const = 0;
    // The current item's index in the playlist; nothing while the playlist is empty.
    virtual std::optional<int> currentIndex() const = 0;
    // The current item's length, once known.
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;

signals:
    void changed();
    void failed(const QString &error);
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

} // namespace platform

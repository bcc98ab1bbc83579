#pragma once

#include "MediaSession.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

class MusicCommands;
class ObservableFlag;

// The music player as the desktop's media controls see it: publishes the player's state to a
// platform::MediaSession and turns the desktop's requests into the player's commands.
//
// Nothing that leaves the app names the appliance or carries its key: a track is named by a short
// token of this object's own, and the cover is a local copy this object fetched and wrote in a
// private folder. While the app is locked (the flag is false) the desktop gets no title, artist,
// album or cover; the transport keeps working.
class MusicMediaSession : public QObject {
    Q_OBJECT
public:
    // Longest title, artist or album handed to the desktop (they come from the appliance).
    static constexpr qsizetype kMaxTextChars = 512;
    // A cover larger than this is not copied.
    static constexpr qint64 kMaxArtBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kArtTimeout{30000};
    // A position this far from where steady playback since the last one would be is a jump (a seek,
    // a stall) that clients, which count the position on by themselves, are told of.
    static constexpr std::chrono::milliseconds kJumpTolerance{1000};

    // artFolder: where covers are copied (made private); the copy goes with this object, and the
    // folder too when nothing else is left in it.
    MusicMediaSession(MusicCommands &commands, ObservableFlag &unlocked,
                      std::unique_ptr<platform::MediaSession> session, QString artFolder = defaultArtFolder(),
                      QObject *parent = nullptr);
    ~MusicMediaSession() override;

    // A folder of this process's own under the user's runtime folder.
    static QString defaultArtFolder();
    // The program's media session (platform::createMediaSession()) for this player, started; null
    // when the platform has none or the desktop refused it (one log line says which).
    static MusicMediaSession *startForDesktop(MusicCommands &commands, ObservableFlag &unlocked, QObject *parent);

    // Publishes the current state and makes the player known to the desktop; false as
    // platform::MediaSession::start() says.
    bool start();

    platform::MediaSession &session() const { return *m_session; }
    const platform::MediaSessionState &published() const { return m_published; }
    // The cover file published for the current track, or empty.
    QString artFile() const { return m_artFile; }

signals:
    // The desktop asked to bring the window forward.
    void raiseRequested();
    // A cover copy was written, or its fetch ended without one (tests).
    void artSettled();

private:
    platform::MediaSessionState currentState();
    void refresh();
    void publishNow();
    QString tokenFor(const QString &trackId);
    void maybeFetchArt();
    QCoro::Task<> fetchArt(QUrl artUrl);
    QCoro::Task<> stopPlayback();

    void onPlayPause();
    void onSeekBy(std::chrono::milliseconds offset);
    void onSetPosition(const QString &token, std::chrono::milliseconds position);

    MusicCommands &m_commands;
    ObservableFlag &m_unlocked;
    std::unique_ptr<platform::MediaSession> m_session;
    QString m_artFolder;

    platform::MediaSessionState m_published;
    QHash<QString, QString> m_tokens; // track id -> token
    int m_lastToken = 0;

    // The cover copy: the (key-free) URL it came from and the file.
    QUrl m_artUrl;
    QString m_artFile;
    QUrl m_artFetching;

    bool m_refreshQueued = false;
    // Where the position was last seen, to tell a jump from steady playback.
    std::chrono::milliseconds m_seenPosition{0};
    std::chrono::milliseconds m_seenAt{0};
    bool m_seenPlaying = false;
};

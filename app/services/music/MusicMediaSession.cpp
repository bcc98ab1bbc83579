#include "services/music/MusicMediaSession.h"

#include "services/Clock.h"
#include "services/Http.h"
#include "services/Log.h"
#include "services/ObservableFlag.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicState.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>

using std::chrono::milliseconds;
using Status = platform::MediaSessionState::Status;

namespace {

// A track's text as the desktop shows it: one line of plain text, bounded. Control characters (line
// breaks, escapes, NUL, which a D-Bus string cannot carry) become spaces, and the cut never splits a
// character in two halves.
QString bounded(const QString &text)
{
    QString line = text.left(MusicMediaSession::kMaxTextChars);
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return line.trimmed();
}

// The kind of picture the bytes are, by their signature; empty for anything else, which is never
// handed to the desktop's image decoders.
QString imageExtension(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return {};
}

// FNV-1a: the same cover gets the same name in every run, and the name tells nothing of the URL.
QString nameHash(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// Runs on a worker thread. The folder and the file are the user's alone.
bool writePrivateFile(const QString &folder, const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

} // namespace

MusicMediaSession::MusicMediaSession(MusicCommands &commands, ObservableFlag &unlocked,
                                     std::unique_ptr<platform::MediaSession> session, QString artFolder,
                                     QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_unlocked(unlocked)
    , m_session(std::move(session))
    , m_artFolder(std::move(artFolder))
{
    MusicState &state = m_commands.state();
    for (auto signal : {&MusicState::currentTrackChanged, &MusicState::playbackChanged, &MusicState::positionChanged,
                        &MusicState::durationChanged, &MusicState::queueChanged})
        connect(&state, signal, this, &MusicMediaSession::refresh);
    connect(&state, &MusicState::currentTrackChanged, this, &MusicMediaSession::maybeFetchArt);
    connect(&m_unlocked, &ObservableFlag::changed, this, &MusicMediaSession::refresh);

    platform::MediaSession *desktop = m_session.get();
    connect(desktop, &platform::MediaSession::playRequested, this, [this] { m_commands.play(); });
    connect(desktop, &platform::MediaSession::pauseRequested, this, [this] { m_commands.pause(); });
    connect(desktop, &platform::MediaSession::playPauseRequested, this, &MusicMediaSession::onPlayPause);
    connect(desktop, &platform::MediaSession::stopRequested, this, [this] { stopPlayback(); });
    connect(desktop, &platform::MediaSession::nextRequested, this, [this] { m_commands.skipToNext(); });
    connect(desktop, &platform::MediaSession::previousRequested, this, [this] { m_commands.skipToPrevious(); });
    connect(desktop, &platform::MediaSession::seekByRequested, this, &MusicMediaSession::onSeekBy);
    connect(desktop, &platform::MediaSession::setPositionRequested, this, &MusicMediaSession::onSetPosition);
    connect(desktop, &platform::MediaSession::shuffleRequested, this,
            [this](bool on) { m_commands.setShuffleMode(on); });
    connect(desktop, &platform::MediaSession::raiseRequested, this, &MusicMediaSession::raiseRequested);

    maybeFetchArt();
}

MusicMediaSession::~MusicMediaSession()
{
    // The desktop's name goes first, so that no client reads a cover that is about to go.
    m_session.reset();
    // Its own copy only: another player of this program may share the folder.
    if (!m_artFile.isEmpty())
        QFile::remove(m_artFile);
    QDir().rmdir(m_artFolder);
}

QString MusicMediaSession::defaultArtFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/orvanezavudo-covers-%1").arg(QCoreApplication::applicationPid());
}

MusicMediaSession *MusicMediaSession::startForDesktop(MusicCommands &commands, ObservableFlag &unlocked,
                                                      QObject *parent)
{
    std::unique_ptr<platform::MediaSession> desktop = platform::createMediaSession();
    if (!desktop) {
        applog::line(QStringLiteral("media controls: this system has none"));
        return nullptr;
    }
    auto *session = new MusicMediaSession(commands, unlocked, std::move(desktop), defaultArtFolder(), parent);
    if (!session->start()) {
        // Another instance of the program has them, or there is no session bus.
        applog::line(QStringLiteral("media controls: the desktop's session bus did not take the player"));
        delete session;
        return nullptr;
    }
    return session;
}

bool MusicMediaSession::start()
{
    publishNow();
    return m_session->start();
}

QString MusicMediaSession::tokenFor(const QString &trackId)
{
    auto found = m_tokens.constFind(trackId);
    if (found != m_tokens.constEnd())
        return *found;
    const QString token = QStringLiteral("t%1").arg(++m_lastToken);
    m_tokens.insert(trackId, token);
    return token;
}

platform::MediaSessionState MusicMediaSession::currentState()
{
    const MusicState &music = m_commands.state();
    const PlaybackState &playback = music.playback();
    const std::optional<TrackItem> &track = music.currentTrack();
    const bool hasQueue = !music.queue().isEmpty();

    platform::MediaSessionState state;
    state.shuffle = playback.shuffleAll;
    state.position = music.position();
    state.canPlay = track.has_value() || hasQueue;
    state.canGoNext = hasQueue && playback.controls.contains(PlaybackState::Control::Next);
    state.canGoPrevious = hasQueue && playback.controls.contains(PlaybackState::Control::Previous);
    if (!track) {
        state.status = Status::Stopped;
        return state;
    }
    state.status = playback.playing ? Status::Playing : Status::Paused;
    state.trackToken = tokenFor(track->id);
    state.length = music.duration() ? music.duration() : track->duration;
    state.canPause = true;
    state.canSeek = state.length && *state.length > milliseconds(0);
    if (m_unlocked.value()) {
        state.title = bounded(track->title);
        state.artist = bounded(track->artist.value_or(QString()));
        state.album = bounded(track->album.value_or(QString()));
        if (track->artUrl && *track->artUrl == m_artUrl)
            state.artFile = m_artFile;
    }
    return state;
}

void MusicMediaSession::refresh()
{
    // One publication per turn of the event loop: the player changes track, position and status in
    // separate steps, and the desktop should see (and judge jumps by) where they end together.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &MusicMediaSession::publishNow, Qt::QueuedConnection);
}

void MusicMediaSession::publishNow()
{
    m_refreshQueued = false;
    const platform::MediaSessionState state = currentState();
    const milliseconds now = appclock::clock().monotonic();

    // Clients count the position on by themselves while playing; they are told only where the
    // player is not where they think it is.
    const milliseconds expected = m_seenPosition + (m_seenPlaying ? now - m_seenAt : milliseconds(0));
    bool jumped = false;
    if (state.trackToken != m_published.trackToken) {
        // Another track is taken to start at 0.
        jumped = !m_published.trackToken.isEmpty() && state.position > kJumpTolerance;
        m_seenPosition = state.position;
    } else if (state.position != m_published.position) {
        const milliseconds drift = state.position > expected ? state.position - expected : expected - state.position;
        jumped = !state.trackToken.isEmpty() && drift > kJumpTolerance;
        m_seenPosition = state.position;
    } else {
        // No new read-out: where the clients' count has taken them is the best guess.
        m_seenPosition = expected;
    }
    m_seenAt = now;
    m_seenPlaying = state.status == Status::Playing;

    m_published = state;
    m_session->publish(state);
    if (jumped)
        m_session->seeked(state.position);
}

void MusicMediaSession::maybeFetchArt()
{
    const std::optional<TrackItem> &track = m_commands.state().currentTrack();
    if (!track || !track->artUrl)
        return;
    const QUrl url = *track->artUrl;
    if (url == m_artUrl || url == m_artFetching)
        return;
    // Only the appliance's pictures over HTTP are copied; anything else has no cover on the desktop.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    fetchArt(url);
}

QCoro::Task<> MusicMediaSession::fetchArt(QUrl artUrl)
{
    QPointer<MusicMediaSession> self(this);
    m_artFetching = artUrl;
    const QNetworkRequest request(m_commands.authUri(artUrl));
    const QByteArray noBody;
    const http::Response response =
        co_await http::send(QByteArrayLiteral("GET"), request, noBody, kArtTimeout, kMaxArtBytes, this);
    if (!self)
        co_return;
    if (m_artFetching == artUrl)
        m_artFetching.clear();
    const QString extension =
        response.completed && response.status == 200 && !response.truncated ? imageExtension(response.body) : QString();
    const std::optional<TrackItem> &track = m_commands.state().currentTrack();
    const bool stillCurrent = track && track->artUrl == artUrl;
    if (extension.isEmpty() || !stillCurrent) {
        emit artSettled();
        co_return;
    }
    const QString folder = m_artFolder;
    const QString path = folder + QStringLiteral("/cover-%1.%2").arg(nameHash(artUrl.toEncoded()), extension);
    QFuture<bool> job = QtConcurrent::run(writePrivateFile, folder, path, response.body);
    const bool written = co_await job;
    if (!self) {
        // Nobody is left to remove it later.
        QFile::remove(path);
        co_return;
    }
    if (written) {
        if (!m_artFile.isEmpty() && m_artFile != path)
            QFile::remove(m_artFile);
        m_artUrl = artUrl;
        m_artFile = path;
        publishNow();
    }
    emit artSettled();
}

void MusicMediaSession::onPlayPause()
{
    if (m_commands.state().playback().playing)
        m_commands.pause();
    else
        m_commands.play();
}

QCoro::Task<> MusicMediaSession::stopPlayback()
{
    // The player has no stopped state of its own: paused at the start of the track is the nearest.
    MusicCommands &commands = m_commands;
    co_await commands.pause();
    co_await commands.seek(milliseconds(0));
}

void MusicMediaSession::onSeekBy(milliseconds offset)
{
    const MusicState &music = m_commands.state();
    if (!music.currentTrack())
        return;
    const milliseconds target = music.position() + offset;
    const std::optional<milliseconds> length = m_published.length;
    // Past the end is the next track, before the start is the start.
    if (length && target > *length)
        m_commands.skipToNext();
    else
        m_commands.seek(std::max(target, milliseconds(0)));
}

void MusicMediaSession::onSetPosition(const QString &token, milliseconds position)
{
    if (token.isEmpty() || token != m_published.trackToken)
        return;
    if (position < milliseconds(0) || (m_published.length && position > *m_published.length))
        return;
    m_commands.seek(position);
}

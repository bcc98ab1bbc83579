/*
 * Two D-Bus adaptors that put an MprisMediaSession on the bus as an MPRIS2 player. Properties read
 * the session's last published state, and incoming method calls become the session's request
 * signals for the app to act on. Neither adaptor keeps state beyond the session pointer. MPRIS
 * microseconds are converted here to and from the state's milliseconds.
 */
#include "MprisAdaptors.h"

#include "MprisMediaSession.h"

#include <chrono>

namespace platform {

// The session becomes the adaptor's QObject parent, so the adaptor is deleted with the session and
// m_session stays valid for its whole life.
MprisRootAdaptor::MprisRootAdaptor(MprisMediaSession *session)
    : QDBusAbstractAdaptor(session)
    , m_session(session)
{
}

QString MprisRootAdaptor::identity() const
{
    return m_session->identity();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return m_session->desktopEntry();
}

void MprisRootAdaptor::Raise()
{
    emit m_session->raiseRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisMediaSession *session)
    : QDBusAbstractAdaptor(session)
    , m_session(session)
{
}

QString MprisPlayerAdaptor::statusText(MediaSessionState::Status status)
{
    // Stopped, and any value outside the three named ones, falls through to the final return.
    switch (status) {
    case MediaSessionState::Status::Playing: return QStringLiteral("Playing");
    case MediaSessionState::Status::Paused: return QStringLiteral("Paused");
    case MediaSessionState::Status::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return statusText(m_session->state().status);
}

bool MprisPlayerAdaptor::shuffle() const
{
    return m_session->state().shuffle;
}

void MprisPlayerAdaptor::setShuffle(bool on)
{
    // The property changes when the app publishes the new mode, not before.
    emit m_session->shuffleRequested(on);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_session->metadata();
}

qlonglong MprisPlayerAdaptor::position() const
{
    // Converts the state's milliseconds to the interface's microseconds: 2500 ms reads as 2500000.
    return qlonglong(m_session->state().position.count()) * 1000;
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_session->state().canGoNext;
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_session->state().canGoPrevious;
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_session->state().canPlay;
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_session->state().canPause;
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_session->state().canSeek;
}

// A call the player cannot take now has no effect, as each Can… property announced.

void MprisPlayerAdaptor::Play()
{
    if (canPlay())
        emit m_session->playRequested();
}

void MprisPlayerAdaptor::Pause()
{
    if (canPause())
        emit m_session->pauseRequested();
}

void MprisPlayerAdaptor::PlayPause()
{
    if (canPause())
        emit m_session->playPauseRequested();
}

void MprisPlayerAdaptor::Stop()
{
    emit m_session->stopRequested();
}

void MprisPlayerAdaptor::Next()
{
    if (canGoNext())
        emit m_session->nextRequested();
}

void MprisPlayerAdaptor::Previous()
{
    if (canGoPrevious())
        emit m_session->previousRequested();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    // Offset arrives in microseconds, and integer division truncates toward zero. 1500999 becomes
    // 1500 ms and -1500999 becomes -1500, so sub-millisecond parts are dropped.
    if (canSeek())
        emit m_session->seekByRequested(std::chrono::milliseconds(Offset / 1000));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    // Only a trackid that tokenOf can decode is accepted, so NoTrack and paths outside the app's
    // prefix are ignored, as are negative positions. The decoded token goes out with the request.
    const QString token = MprisMediaSession::tokenOf(TrackId.path());
    if (!canSeek() || Position < 0 || token.isEmpty())
        return;
    emit m_session->setPositionRequested(token, std::chrono::milliseconds(Position / 1000));
}

} // namespace platform

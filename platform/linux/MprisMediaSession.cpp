/*
 * Publishes the app's playback state as an MPRIS2 player on a D-Bus connection. start() exports
 * the object with its two adaptors and then claims the well-known name. publish() keeps the new
 * state and signals PropertiesChanged with only the properties that differ from the previous one,
 * and seeked() reports jumps. The adaptors read m_state back through state() and metadata().
 * trackPath() and tokenOf() must stay inverse to each other.
 */
#include "MprisMediaSession.h"

#include "MprisAdaptors.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

namespace platform {

const QString MprisMediaSession::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.orvanezavudo");
const QString MprisMediaSession::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString MprisMediaSession::kNoTrackPath = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

namespace {
const QString kTrackPrefix = QStringLiteral("/org/orvane/zavudo/track/");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

qlonglong micros(std::chrono::milliseconds value)
{
    return qlonglong(value.count()) * 1000;
}

// What Metadata is made of: two states with the same values publish the same map.
bool sameMetadata(const MediaSessionState &a, const MediaSessionState &b)
{
    return a.trackToken == b.trackToken && a.title == b.title && a.artist == b.artist && a.album == b.album
        && a.length == b.length && a.artFile == b.artFile;
}

// Only upper-case hex digits count, as trackPath writes them; any other character gives -1, which
// tokenOf treats as a malformed escape.
int hexValue(QChar c)
{
    return int(QStringLiteral("0123456789ABCDEF").indexOf(c));
}
} // namespace

MprisMediaSession::MprisMediaSession(QString identity, QString desktopEntry, QDBusConnection bus, QObject *parent)
    : MediaSession(parent)
    , m_identity(std::move(identity))
    , m_desktopEntry(std::move(desktopEntry))
    , m_bus(std::move(bus))
{
    new MprisRootAdaptor(this);
    m_player = new MprisPlayerAdaptor(this);
}

// Each flag records what start() actually achieved, so only those registrations are undone.
MprisMediaSession::~MprisMediaSession()
{
    if (m_nameOwned)
        m_bus.unregisterService(kServiceName);
    if (m_objectRegistered)
        m_bus.unregisterObject(kObjectPath);
}

bool MprisMediaSession::start()
{
    // Calling again once the name is held does nothing. After a failure a retry starts cleanly,
    // because the export is withdrawn below.
    if (m_nameOwned)
        return true;
    if (!m_bus.isConnected())
        return false;
    // The object first: a client that sees the name appear finds the player there at once.
    if (!m_objectRegistered) {
        m_objectRegistered = m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
        if (!m_objectRegistered)
            return false;
    }
    // A quick exchange with the local bus daemon; the name is not queued for, so a second instance of
    // the program learns at once that the first one has it.
    m_nameOwned = m_bus.registerService(kServiceName);
    if (!m_nameOwned) {
        // Without the name no client can find the object, so the export is withdrawn, leaving
        // things as they were before the call.
        m_bus.unregisterObject(kObjectPath);
        m_objectRegistered = false;
    }
    return m_nameOwned;
}

void MprisMediaSession::publish(const MediaSessionState &state)
{
    QVariantMap changed;
    // Each comparison runs against the previous state, before m_state is overwritten below.
    if (state.status != m_state.status)
        changed.insert(QStringLiteral("PlaybackStatus"), MprisPlayerAdaptor::statusText(state.status));
    if (state.shuffle != m_state.shuffle)
        changed.insert(QStringLiteral("Shuffle"), state.shuffle);
    if (!sameMetadata(state, m_state))
        changed.insert(QStringLiteral("Metadata"), metadataOf(state));
    // Member pointers let one loop compare the five Can flags and report them under their D-Bus
    // names.
    const std::pair<const char *, bool MediaSessionState::*> flags[] = {
        {"CanGoNext", &MediaSessionState::canGoNext}, {"CanGoPrevious", &MediaSessionState::canGoPrevious},
        {"CanPlay", &MediaSessionState::canPlay},     {"CanPause", &MediaSessionState::canPause},
        {"CanSeek", &MediaSessionState::canSeek},
    };
    for (const auto &[name, member] : flags) {
        if (state.*member != m_state.*member)
            changed.insert(QString::fromLatin1(name), state.*member);
    }
    m_state = state;
    if (!changed.isEmpty())
        sendPropertiesChanged(changed);
}

void MprisMediaSession::seeked(std::chrono::milliseconds position)
{
    m_state.position = position;
    // Before the object is exported there is no one to tell, but the position is still recorded
    // for later reads.
    if (m_objectRegistered)
        emit m_player->Seeked(micros(position));
}

void MprisMediaSession::sendPropertiesChanged(const QVariantMap &changed)
{
    if (!m_objectRegistered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The signal's arguments are the interface name, the changed values and an empty list of
    // invalidated names, since each change is sent with its value.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

QString MprisMediaSession::trackPath(const QString &token)
{
    if (token.isEmpty())
        return kNoTrackPath;
    QString path = kTrackPrefix;
    // Works on UTF-8 bytes: letters and digits stay, and every other byte becomes _ plus two
    // upper-case hex digits. Token "a b_1" ends the path in a_20b_5F1; escaping the underscore too
    // keeps the mapping reversible.
    for (const char byte : token.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(char(c));
        else
            path += QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return path;
}

QString MprisMediaSession::tokenOf(const QString &trackPath)
{
    // A bare prefix with nothing after it names no token, so it is refused like a foreign path.
    if (!trackPath.startsWith(kTrackPrefix) || trackPath.size() == kTrackPrefix.size())
        return {};
    const QStringView encoded = QStringView(trackPath).mid(kTrackPrefix.size());
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (c != QLatin1Char('_')) {
            bytes += char(c.unicode());
            continue;
        }
        // An underscore needs two characters after it. For the tail "ab_2" this check fails at i =
        // 2 and the whole path is refused.
        if (i + 2 >= encoded.size())
            return {};
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return {};
        bytes += char(high * 16 + low);
        i += 2;
    }
    return QString::fromUtf8(bytes);
}

QVariantMap MprisMediaSession::metadataOf(const MediaSessionState &state)
{
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(state.trackToken))));
    // For no track, the trackid is the only entry.
    if (state.trackToken.isEmpty())
        return metadata;
    if (state.length)
        metadata.insert(QStringLiteral("mpris:length"), micros(*state.length));
    if (!state.title.isEmpty())
        metadata.insert(QStringLiteral("xesam:title"), state.title);
    if (!state.artist.isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{state.artist});
    if (!state.album.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), state.album);
    if (!state.artFile.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"),
                        QUrl::fromLocalFile(state.artFile).toString(QUrl::FullyEncoded));
    return metadata;
}

} // namespace platform

#pragma once

#include "MediaSession.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace platform {

class MprisPlayerAdaptor;

// The desktop's media controls on Linux: an MPRIS2 player on the session bus. It owns
// org.mpris.MediaPlayer2.orvanezavudo and serves /org/mpris/MediaPlayer2 with the MediaPlayer2 and
// MediaPlayer2.Player interfaces; every published change goes out as PropertiesChanged (Position
// excepted, as the interface wants: clients ask for it, and seeked() tells of jumps).
class MprisMediaSession : public MediaSession {
    Q_OBJECT
public:
    static const QString kServiceName;
    static const QString kObjectPath;
    // The trackid of "no track", fixed by the interface.
    static const QString kNoTrackPath;

    explicit MprisMediaSession(QString identity, QString desktopEntry,
                               QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~MprisMediaSession() override;

    bool start() override;
    void publish(const MediaSessionState &state) override;
    void seeked(std::chrono::milliseconds position) override;

    const MediaSessionState &state() const { return m_state; }
    const QString &identity() const { return m_identity; }
    const QString &desktopEntry() const { return m_desktopEntry; }
    // The trackid published for a token: an object path under the app's own prefix (kNoTrackPath
    // for none). Characters a path may not hold are written as _XX, so two tokens never share one.
    static QString trackPath(const QString &token);
    // The token a trackid names; empty when it is not one of the app's (kNoTrackPath included).
    static QString tokenOf(const QString &trackPath);
    // xesam and mpris metadata of a state: the trackid always; the rest only where it has a value.
    static QVariantMap metadataOf(const MediaSessionState &state);
    QVariantMap metadata() const { return metadataOf(m_state); }

private:
    void sendPropertiesChanged(const QVariantMap &changed);

    QString m_identity;
    QString m_desktopEntry;
    QDBusConnection m_bus;
    MediaSessionState m_state;
    MprisPlayerAdaptor *m_player = nullptr;
    bool m_objectRegistered = false;
    bool m_nameOwned = false;
};

} // namespace platform

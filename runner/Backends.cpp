#include "Backends.h"

#include "MdnsServiceBrowser.h"
#include "Platform.h"
#include "qt/KeychainSecretStore.h"
#include "qt/QtAudioPlayer.h"
#include "qt/QtAudioRecorder.h"

#include <QDesktopServices>

#ifdef Q_OS_LINUX
#include "linux/DesktopFileHandOff.h"
#include "linux/FreedesktopNotifier.h"
#include "linux/MprisMediaSession.h"
#include "linux/PolkitUserVerifier.h"
#endif
#ifdef Q_OS_WIN
#include "windows/ToastNotifier.h"
#include "windows/WindowsHelloVerifier.h"
#endif

void registerBackends()
{
    // Before the plug-ins: the credential store the preferences keep page session ids in.
    platform::registerSecretStore(QStringLiteral("keychain"), [] {
        return std::make_unique<platform::KeychainSecretStore>(QStringLiteral("Orvane Zavudo"));
    });
    // Also before the plug-ins, and not one of the numbered eleven: the system's notifications (the
    // desktop's notification service, toasts on Windows).
#ifdef Q_OS_LINUX
    platform::registerNotifier(QStringLiteral("freedesktop-notifications"),
                               [] { return std::make_unique<platform::FreedesktopNotifier>(); });
#endif
#ifdef Q_OS_WIN
    platform::registerNotifier(QStringLiteral("toast"), [] { return std::make_unique<platform::ToastNotifier>(); });
#endif
    // 1. service discovery: the project's own DNS-SD browser over multicast DNS.
    platform::registerServiceBrowser(QStringLiteral("mdns"), [] { return std::make_unique<MdnsServiceBrowser>(); });
    // 2.–4. drop target, file selector and text-to-speech join here as they land.
    // 5. audio playback: two QMediaPlayers taking turns over the project's own play order.
    platform::registerAudioPlayer(QStringLiteral("qt-media-player"),
                                  [] { return std::make_unique<platform::QtAudioPlayer>(); });
    // 6. user verification: the system's own prompt (polkit, Windows Hello).
#ifdef Q_OS_LINUX
    platform::registerUserVerifier(QStringLiteral("polkit"),
                                   [] { return std::make_unique<platform::PolkitUserVerifier>(); });
#endif
#ifdef Q_OS_WIN
    platform::registerUserVerifier(QStringLiteral("windows-hello"),
                                   [] { return std::make_unique<platform::WindowsHelloVerifier>(); });
#endif
    // 7. audio recording: QAudioSource (PulseAudio on Linux) into the project's WAV writer.
    platform::registerAudioRecorder(QStringLiteral("qt-audio-source"),
                                    [] { return std::make_unique<platform::QtAudioRecorder>(); });
    // 8. sharing: saved files handed to the desktop (its portal, else the file manager or the default
    // application).
#ifdef Q_OS_LINUX
    platform::registerFileHandOff(QStringLiteral("desktop-portal"), [] {
        return std::make_unique<platform::DesktopFileHandOff>(
            [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    });
#endif
    // 9.–11. speech-to-text, URL launcher and web view join here as they land.
    // The desktop's media controls and keys (not one of the numbered eleven): an MPRIS2 player.
#ifdef Q_OS_LINUX
    platform::registerMediaSession(QStringLiteral("mpris"), [] {
        return std::make_unique<platform::MprisMediaSession>(QStringLiteral("Orvane Zavudo"),
                                                             QStringLiteral("orvanemobile"));
    });
#endif
}

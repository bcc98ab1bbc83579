#pragma once

#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "FileHandOff.h"
#include "MediaSession.h"
#include "Notifier.h"
#include "SecretStore.h"
#include "ServiceBrowser.h"
#include "UserVerifier.h"

#include <QStringList>

// The platform backends the app relies on, registered once by the program at start-up (tests
// register their own). Each kind has one slot; the app asks for it when it needs the service.
namespace platform {

// Registration order, kept as the program registers them (diagnostics and tests read it).
QStringList registeredBackends();

void registerServiceBrowser(const QString &name, ServiceBrowserFactory factory);
// Creates a browser with the registered factory; null when none is registered.
std::unique_ptr<ServiceBrowser> createServiceBrowser();

void registerSecretStore(const QString &name, SecretStoreFactory factory);
// The process-wide secret store, created on first use; null when none is registered.
SecretStore *secretStore();

void registerNotifier(const QString &name, NotifierFactory factory);
// The process-wide notification backend, created on first use; null when none is registered.
Notifier *notifier();

void registerUserVerifier(const QString &name, UserVerifierFactory factory);
// The process-wide user verification, created on first use; null when none is registered.
UserVerifier *userVerifier();

void registerAudioRecorder(const QString &name, AudioRecorderFactory factory);
// A recorder of its own for whoever asks (each web shell has one); null when none is registered.
std::unique_ptr<AudioRecorder> createAudioRecorder();

void registerFileHandOff(const QString &name, FileHandOffFactory factory);
// The process-wide way to hand saved files to the desktop, created on first use; null when none is
// registered.
FileHandOff *fileHandOff();

void registerAudioPlayer(const QString &name, AudioPlayerFactory factory);
// A player of its own for whoever asks (the music player has one); null when none is registered.
std::unique_ptr<AudioPlayer> createAudioPlayer();

void registerMediaSession(const QString &name, MediaSessionFactory factory);
// A media session for the desktop's controls; null when none is registered.
std::unique_ptr<MediaSession> createMediaSession();

// Forgets every registration (tests).
void resetRegistrations();

} // namespace platform

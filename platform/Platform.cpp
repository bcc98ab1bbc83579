/*
 * Keeps one process-wide table of platform backends. Each register call stores a factory and moves
 * the backend's name to the end of the order list. The secret store, notifier, user verifier and
 * file hand-off are single shared instances: registering drops the cached one, and the accessor
 * builds a new one from the factory on first use. The other kinds are handed out fresh on each
 * create call, or as nullptr when nothing is registered. resetRegistrations() empties the whole
 * table.
 */
#include "Platform.h"

namespace platform {
namespace {
struct Registry {
    QStringList order;
    ServiceBrowserFactory serviceBrowser;
    SecretStoreFactory secretStoreFactory;
    std::unique_ptr<SecretStore> secretStore;
    NotifierFactory notifierFactory;
    std::unique_ptr<Notifier> notifier;
    UserVerifierFactory userVerifierFactory;
    std::unique_ptr<UserVerifier> userVerifier;
    AudioRecorderFactory audioRecorder;
    AudioPlayerFactory audioPlayer;
    MediaSessionFactory mediaSession;
    FileHandOffFactory fileHandOffFactory;
    std::unique_ptr<FileHandOff> fileHandOff;
};

Registry &registry()
{
    // A function-local static, built on first use.
    static Registry r;
    return r;
}

void remember(const QString &name)
{
    // A name already present moves to the end: with the order [a, b], registering a again gives
    // [b, a]. The list holds names only, so one name used for two kinds appears once.
    registry().order.removeAll(name);
    registry().order.append(name);
}
} // namespace

QStringList registeredBackends()
{
    return registry().order;
}

void registerServiceBrowser(const QString &name, ServiceBrowserFactory factory)
{
    registry().serviceBrowser = std::move(factory);
    remember(name);
}

std::unique_ptr<ServiceBrowser> createServiceBrowser()
{
    // nullptr when no factory has been registered for this kind.
    if (!registry().serviceBrowser)
        return nullptr;
    return registry().serviceBrowser();
}

void registerSecretStore(const QString &name, SecretStoreFactory factory)
{
    registry().secretStoreFactory = std::move(factory);
    // The old instance is destroyed here; a pointer returned earlier by secretStore() then refers
    // to a destroyed object.
    registry().secretStore.reset();
    remember(name);
}

SecretStore *secretStore()
{
    Registry &r = registry();
    // Built on first access; a factory that returns nullptr is called again on the next access.
    if (!r.secretStore && r.secretStoreFactory)
        r.secretStore = r.secretStoreFactory();
    // The registry keeps ownership; callers only borrow the pointer.
    return r.secretStore.get();
}

void registerNotifier(const QString &name, NotifierFactory factory)
{
    registry().notifierFactory = std::move(factory);
    // As with the secret store, the cached notifier is destroyed so the next notifier() call uses
    // the new factory.
    registry().notifier.reset();
    remember(name);
}

Notifier *notifier()
{
    Registry &r = registry();
    if (!r.notifier && r.notifierFactory)
        r.notifier = r.notifierFactory();
    return r.notifier.get();
}

void registerUserVerifier(const QString &name, UserVerifierFactory factory)
{
    registry().userVerifierFactory = std::move(factory);
    registry().userVerifier.reset();
    remember(name);
}

UserVerifier *userVerifier()
{
    Registry &r = registry();
    if (!r.userVerifier && r.userVerifierFactory)
        r.userVerifier = r.userVerifierFactory();
    return r.userVerifier.get();
}

void registerAudioRecorder(const QString &name, AudioRecorderFactory factory)
{
    registry().audioRecorder = std::move(factory);
    remember(name);
}

std::unique_ptr<AudioRecorder> createAudioRecorder()
{
    if (!registry().audioRecorder)
        return nullptr;
    return registry().audioRecorder();
}

void registerAudioPlayer(const QString &name, AudioPlayerFactory factory)
{
    registry().audioPlayer = std::move(factory);
    remember(name);
}

std::unique_ptr<AudioPlayer> createAudioPlayer()
{
    if (!registry().audioPlayer)
        return nullptr;
    return registry().audioPlayer();
}

void registerMediaSession(const QString &name, MediaSessionFactory factory)
{
    registry().mediaSession = std::move(factory);
    remember(name);
}

std::unique_ptr<MediaSession> createMediaSession()
{
    if (!registry().mediaSession)
        return nullptr;
    return registry().mediaSession();
}

void registerFileHandOff(const QString &name, FileHandOffFactory factory)
{
    registry().fileHandOffFactory = std::move(factory);
    registry().fileHandOff.reset();
    remember(name);
}

FileHandOff *fileHandOff()
{
    Registry &r = registry();
    if (!r.fileHandOff && r.fileHandOffFactory)
        r.fileHandOff = r.fileHandOffFactory();
    return r.fileHandOff.get();
}

// Clears the names and all factories and destroys every cached instance, leaving each accessor
// returning nullptr until something is registered again.
void resetRegistrations()
{
    registry().order.clear();
    registry().serviceBrowser = {};
    registry().secretStoreFactory = {};
    registry().secretStore.reset();
    registry().notifierFactory = {};
    registry().notifier.reset();
    registry().userVerifierFactory = {};
    registry().userVerifier.reset();
    registry().audioRecorder = {};
    registry().audioPlayer = {};
    registry().mediaSession = {};
    registry().fileHandOffFactory = {};
    registry().fileHandOff.reset();
}

} // namespace platform

#include "Backends.h"

#include "MdnsServiceBrowser.h"
#include "Platform.h"
#include "qt/KeychainSecretStore.h"

void registerBackends()
{
    // Before the plug-ins: the credential store the preferences keep page session ids in.
    platform::registerSecretStore(QStringLiteral("keychain"),
                                  [] { return std::make_unique<platform::KeychainSecretStore>(QStringLiteral("Orvane Zavudo")); });
    // 1. service discovery: the project's own DNS-SD browser over multicast DNS.
    platform::registerServiceBrowser(QStringLiteral("mdns"), [] { return std::make_unique<MdnsServiceBrowser>(); });
    // 2.–11. drop target, file selector, text-to-speech, audio playback, user verification, audio
    // recording, sharing, speech-to-text, URL launcher and web view join here as they land.
}

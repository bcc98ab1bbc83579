#pragma once

// Registers the platform backends in their fixed order: the secret store and notifications, then the plug-ins:
// service discovery, drop target, file selector, text-to-speech, audio playback, user verification, audio recording,
// sharing, speech-to-text, URL launcher, web view. Kinds not built yet are skipped.
void registerBackends();

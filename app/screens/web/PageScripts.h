#pragma once

#include "services/web/bridge/BridgeLimits.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEngineScript>

#include <optional>

// The scripts the web shell registers with its view. Every one of them runs at the creation of a
// document, in the main frame only, and only for documents on the appliance's origin: a user-script
// header limits each to that origin, so another site the page links to gets none of them and
// behaves as in any browser.
namespace pagescripts {

// Names under which the scripts are registered (tests look them up).
inline constexpr char kBridgeShim[] = "ov-bridge-shim";
inline constexpr char kChannelLibrary[] = "ov-webchannel";
inline constexpr char kForwarder[] = "ov-forwarder";
inline constexpr char kHook[] = "ov-hook";
inline constexpr char kRoute[] = "ov-route";
inline constexpr char kVoiceShim[] = "ov-voice-shim";
inline constexpr char kSessionRestore[] = "ov-session-restore";

// The world of the forwarder and the web channel: the page's own scripts cannot see into it.
inline constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// The name of the one object the forwarder calls.
inline constexpr char kBridgeObject[] = "ovBridge";

// The user-script header that keeps a script to the appliance's origin:
//   // ==UserScript==
//   // @match http://edge.lan:1337/*
//   // @run-at document-start
//   // ==/UserScript==
// with the port always written (a pattern without one would match every port). Nothing when the
// URL is not http(s) or its host holds anything but the characters of a host name or an address
// (it goes into a comment line of the script).
std::optional<QString> originHeader(const QUrl &appliance);

// The scripts of the start, in the order they run: the bridge shim, the page fetch route, the hook
// script and the voice shim in the page's world, the web channel library and the forwarder in the bridge world. Throws
// std::runtime_error with the reason when one cannot be built.
QList<QWebEngineScript> startupScripts(const QUrl &appliance, const bridge::Limits &limits = {});

// "try{sessionStorage.setItem('ov_session_id',<id as a JSON string>);}catch(e){}"
QString sessionRestoreJs(const QString &sessionId);
// That script, registered like the others (after them, so it runs last of ours).
QWebEngineScript sessionRestoreScript(const QUrl &appliance, const QString &sessionId);

// Run after each completed navigation: the direct-message self-heal and the job hook.
QString postLoadJs();

// Read the page's session id (an expression, as the guarded path takes it).
inline constexpr char kReadSessionJs[] = "sessionStorage.getItem('ov_session_id')";
// Clear the page's storage (local and session storage, its databases and caches). The databases and
// caches go after the script has returned; kSiteDataClearedJs is true from then on.
inline constexpr char kClearSiteDataJs[] =
    "(function(){window.__ovSiteDataCleared=false;(async function(){"
    "try{localStorage.clear();}catch(e){}try{sessionStorage.clear();}catch(e){}"
    "try{var dbs=await indexedDB.databases();await Promise.all(dbs.map(function(d){return new Promise("
    "function(done){var "
    "r=indexedDB.deleteDatabase(d.name);r.onsuccess=r.onerror=r.onblocked=function(){done();};});}));"
    "}catch(e){}"
    "try{var keys=await caches.keys();await Promise.all(keys.map(function(k){return caches.delete(k);}));}catch(e){}"
    "})().then(function(){window.__ovSiteDataCleared=true;});return false;})()";
inline constexpr char kSiteDataClearedJs[] = "window.__ovSiteDataCleared===true";
// Tell the page it is visible again.
inline constexpr char kVisibilityJs[] = "document.dispatchEvent(new Event('visibilitychange'))";

} // namespace pagescripts

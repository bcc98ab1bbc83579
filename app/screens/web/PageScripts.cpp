/*
 * Builds the user scripts the shell registers with its view. originHeader turns the appliance URL
 * into a header that limits a script to that scheme, host and port, and script() puts that header
 * in front of each source read from the Qt resources. startupScripts assembles the scripts in
 * their run order after filling in the forwarder's limits placeholder. A URL with no usable header
 * throws, and the session restore script is built the same way.
 */
#include "PageScripts.h"

#include "services/ResourceText.h"
#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/PageOrigin.h"

#include <QJsonObject>
#include <QRegularExpression>

// Outside any namespace, as Q_INIT_RESOURCE needs: the scripts live in a static library, whose
// initialiser the linker would otherwise leave out.
static void initWebResources()
{
    Q_INIT_RESOURCE(web);
}

namespace pagescripts {

namespace {

QString webResource(const QString &path)
{
    // The static initialiser runs the resource registration once, on the first read.
    static const bool initialised = (initWebResources(), true);
    Q_UNUSED(initialised);
    return resourceText(path);
}

QWebEngineScript script(const char *name, const QString &header, const QString &source, quint32 world)
{
    QWebEngineScript result;
    result.setName(QString::fromLatin1(name));
    result.setInjectionPoint(QWebEngineScript::DocumentCreation);
    result.setWorldId(world);
    result.setRunsOnSubFrames(false);
    result.setSourceCode(header + source);
    return result;
}

QString headerOrThrow(const QUrl &appliance)
{
    const std::optional<QString> header = originHeader(appliance);
    if (!header)
        throw std::runtime_error("The appliance's address cannot be used for the page's scripts.");
    return *header;
}

} // namespace

std::optional<QString> originHeader(const QUrl &appliance)
{
    const QString scheme = appliance.scheme().toLower();
    // A URL without an explicit port takes its scheme's default, so the header always names a
    // port.
    const int port = appliance.port(bridge::defaultPort(scheme));
    if ((scheme != u"http" && scheme != u"https") || port < 1 || port > 65535)
        return std::nullopt;
    // QUrl gives IPv6 addresses without their brackets.
    QString host = appliance.host(QUrl::FullyEncoded);
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    static const QRegularExpression address6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    // For example, the host ::1 fails the host-name pattern, contains a colon and matches the
    // address pattern, so it becomes [::1]; a host with a space or a slash fails both patterns and
    // gives nothing.
    if (!hostName.match(host).hasMatch()) {
        if (!host.contains(u':') || !address6.match(host).hasMatch())
            return std::nullopt;
        host = u'[' + host + u']';
    }
    // A header without @run-at means "when the document is ready": these run as it is created.
    return QStringLiteral("// ==UserScript==\n// @match %1://%2:%3/*\n// @run-at document-start\n// ==/UserScript==\n")
        .arg(scheme, host)
        .arg(port);
}

QList<QWebEngineScript> startupScripts(const QUrl &appliance, const bridge::Limits &limits)
{
    const QString header = headerOrThrow(appliance);
    QJsonObject forwarderLimits{{QStringLiteral("message"), double(limits.messageChars)},
                                {QStringLiteral("fetchMessage"), double(limits.fetchMessageChars)}};
    QString forwarder = webResource(QStringLiteral(":/web/forwarder.js"));
    // Every occurrence of the placeholder is replaced with the two limits as an object literal
    // built by bridge::jsLiteral.
    forwarder.replace(QStringLiteral("__OV_LIMITS__"), bridge::jsLiteral(forwarderLimits));
    return {
        script(kBridgeShim, header, webResource(QStringLiteral(":/web/bridge_shim.js")), QWebEngineScript::MainWorld),
        // Before the page's own scripts, so that it uses the document's own fetch and cannot be replaced.
        script(kRoute, header, bridge::routeScript(), QWebEngineScript::MainWorld),
        script(kHook, header, webResource(QStringLiteral(":/web/hook.js")), QWebEngineScript::MainWorld),
        script(kVoiceShim, header, webResource(QStringLiteral(":/web/voice_shim.js")), QWebEngineScript::MainWorld),
        script(kChannelLibrary, header, webResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")), kBridgeWorld),
        script(kForwarder, header, forwarder, kBridgeWorld),
    };
}

QString sessionRestoreJs(const QString &sessionId)
{
    // The id is embedded as a JSON string literal, and the try keeps a storage that throws from
    // stopping the script.
    return QStringLiteral("try{sessionStorage.setItem('ov_session_id',") + bridge::jsLiteral(sessionId)
        + QStringLiteral(");}catch(e){}");
}

QWebEngineScript sessionRestoreScript(const QUrl &appliance, const QString &sessionId)
{
    // This throws the same way as startupScripts when the appliance has no usable header.
    return script(kSessionRestore, headerOrThrow(appliance), sessionRestoreJs(sessionId), QWebEngineScript::MainWorld);
}

QString postLoadJs()
{
    // The script is read once and cached; if reading it throws, an empty script is cached instead,
    // and every later call returns that.
    static const QString text = [] {
        try {
            return webResource(QStringLiteral(":/web/post_load.js"));
        } catch (const std::exception &) {
            return QString();
        }
    }();
    return text;
}

} // namespace pagescripts

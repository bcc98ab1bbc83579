/*
 * Builds the JavaScript texts the client runs in the page: the fetch and take scripts filled in
 * from templates in the bridge resource, the route script itself, and short calls into the route a
 * document holds. Each template is read on first use and kept in a function-local static for every
 * later call. Every value enters a script as jsLiteral output, so a path or body can only ever be
 * a literal. fill replaces the template placeholders in one pass over the template text.
 */
#include "FetchScript.h"

#include "PageOrigin.h"

#include "services/ResourceText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

// Outside any namespace, as Q_INIT_RESOURCE needs: the resource lives in a static library, whose
// initialiser the linker would otherwise leave out.
static void initBridgeResources()
{
    Q_INIT_RESOURCE(bridge);
}

namespace bridge {

namespace {
QString bridgeResource(const QString &name)
{
    // Registers the resource before it is read; the statics in the callers mean each file is read
    // only once.
    initBridgeResources();
    return resourceText(name);
}

const QString &fetchTemplate()
{
    static const QString text = bridgeResource(QStringLiteral(":/bridge/fetch.js"));
    return text;
}

const QString &takeTemplate()
{
    static const QString text = bridgeResource(QStringLiteral(":/bridge/take.js"));
    return text;
}

// Replaces each __OV_NAME__ of the template in one pass, so that a value that happens to contain such
// a name is never replaced in turn.
QString fill(const QString &text, const QHash<QString, QString> &values)
{
    // The lazy `+?` stops each name at the first closing "__", so "__OV_ID____OV_PATH__" yields
    // two matches; a greedy pattern would take the whole run as one unknown name.
    static const QRegularExpression placeholder(QStringLiteral("__OV_[A-Z_]+?__"));
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        // A placeholder with no value in the map is written back unchanged.
        out += values.value(match.captured(), match.captured());
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}
} // namespace

QString routeScript()
{
    // The text is kept after the first read; each call returns a copy of it.
    static const QString text = bridgeResource(QStringLiteral(":/bridge/route.js"));
    return text;
}

QString buildRouteCall(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                       const QUrl &appliance, const Limits &limits)
{
    // Positional arguments in this order: id, path, method, body, origin, inline limit, body
    // limit. The body bytes are decoded as UTF-8 into a JSON string; with no body the argument is
    // the bare word undefined, not a string.
    const QString arguments =
        QStringList{
            jsLiteral(QJsonValue(id)),
            jsLiteral(path),
            jsLiteral(method),
            body ? jsLiteral(QString::fromUtf8(*body)) : QStringLiteral("undefined"),
            jsLiteral(originText(appliance)),
            jsLiteral(QJsonValue(qint64(limits.fetchInlineBytes))),
            jsLiteral(QJsonValue(limits.fetchBodyBytes)),
        }
            .join(u',');
    // Without a route in the document the expression is false, which tells the caller to send the
    // whole fetch script instead.
    return QStringLiteral("window.__ovRoute?window.__ovRoute.fetch(%1):false").arg(arguments);
}

QString buildStreamTakeScript(qint64 id, qint64 maxBytes)
{
    // Null rather than a result array when the document holds no route.
    return QStringLiteral("window.__ovRoute?window.__ovRoute.take(%1,%2):null")
        .arg(jsLiteral(QJsonValue(id)), jsLiteral(QJsonValue(maxBytes)));
}

QString buildStreamDropScript(qint64 id)
{
    return QStringLiteral("window.__ovRoute?window.__ovRoute.drop(%1):false").arg(jsLiteral(QJsonValue(id)));
}

QString buildFetchScript(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                         const QUrl &appliance, const Limits &limits)
{
    // Keys must match the template's placeholder names exactly: a key the template lacks is simply
    // unused.
    const QHash<QString, QString> values{
        {QStringLiteral("__OV_ID__"), jsLiteral(QJsonValue(id))},
        {QStringLiteral("__OV_PATH__"), jsLiteral(path)},
        {QStringLiteral("__OV_METHOD__"), jsLiteral(method)},
        {QStringLiteral("__OV_BODY__"), body ? jsLiteral(QString::fromUtf8(*body)) : QStringLiteral("undefined")},
        // An appliance without an origin leaves an empty text, which no document's origin equals.
        {QStringLiteral("__OV_ORIGIN__"), jsLiteral(originText(appliance))},
        {QStringLiteral("__OV_INLINE_LIMIT__"), jsLiteral(QJsonValue(qint64(limits.fetchInlineBytes)))},
        {QStringLiteral("__OV_BODY_LIMIT__"), jsLiteral(QJsonValue(limits.fetchBodyBytes))},
    };
    return fill(fetchTemplate(), values);
}

QString buildTakeScript(qint64 id, qint64 from, qint64 to, bool last, const QUrl &appliance)
{
    // last becomes a JSON boolean, so the template sees true or false, never a string.
    const QHash<QString, QString> values{
        {QStringLiteral("__OV_ID__"), jsLiteral(QJsonValue(id))},
        {QStringLiteral("__OV_FROM__"), jsLiteral(QJsonValue(from))},
        {QStringLiteral("__OV_TO__"), jsLiteral(QJsonValue(to))},
        {QStringLiteral("__OV_LAST__"), jsLiteral(QJsonValue(last))},
        {QStringLiteral("__OV_ORIGIN__"), jsLiteral(originText(appliance))},
    };
    return fill(takeTemplate(), values);
}

} // namespace bridge

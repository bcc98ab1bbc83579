#pragma once

#include "JsLiteral.h"

#include "BridgeLimits.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace bridge {

// The script that makes one page fetch request inside the page (the template is fetch.js): it
// fetches path with method and body (a JSON document in UTF-8; no body sends no Content-Type),
// including the document's credentials, and posts the answer as an "OVFetch" message with that id:
// a body up to limits.fetchInlineBytes in base64 in the message, a larger one kept in the page for
// the take script with only its size in the message. A body that grows over limits.fetchBodyBytes
// is not read further: the message then gives the answer's status and the size read so far, and
// the page keeps nothing. It first checks that the document is on the appliance's origin, and the
// resolved request URL too; otherwise, or when anything fails, it answers status 0 with no data.
// Every value goes in as a JSON literal.
QString buildFetchScript(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                         const QUrl &appliance, const Limits &limits = {});

// The script that hands over bytes [from, to) of the body the page keeps for that id, as binary: its
// value is a Uint8Array, which runJavaScript gives as a QByteArray (the template is take.js). Null
// when the document is not on the appliance's origin or the page holds no such body. With last, the
// page's copy is removed.
QString buildTakeScript(qint64 id, qint64 from, qint64 to, bool last, const QUrl &appliance);

// The page fetch route the page holds for the document's lifetime (the template is route.js): run in
// the page's own world as each document on the appliance's origin is created, it defines
// window.__ovRoute, which the page cannot replace. A request then costs a short call instead of the
// whole fetch script, and a body past the inline limit streams to the client as the page reads it.
QString routeScript();

// The call that makes one request with the route the document holds: its value is true when the route
// took the request, false when the document holds none (the client then sends buildFetchScript's
// script). The answers are the fetch script's, except that a body past limits.fetchInlineBytes streams
// ({ch:'OVFetch', id, status, stream: true}, then buildStreamTakeScript).
QString buildRouteCall(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                       const QUrl &appliance, const Limits &limits = {});

// Takes up to maxBytes of what the page has read of a streamed body: [state, bytes, left] (see route.js).
QString buildStreamTakeScript(qint64 id, qint64 maxBytes);
// Stops reading a streamed body and forgets it.
QString buildStreamDropScript(qint64 id);

} // namespace bridge

#pragma once

#include "BridgeLimits.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace bridge {

// The script that makes one page fetch request inside the page (the template is fetch.js): it
// fetches path with method and body (a JSON document in UTF-8; no body sends no Content-Type),
// including the document's credentials, and posts the answer as an "OVFetch" message with that id.
// It first checks that the document is on the appliance's origin, and the resolved request URL
// too; otherwise, or when the body is over dataLimitChars in base64, or anything fails, it answers
// status 0 with no data at once. Every value goes in as a JSON literal.
QString buildFetchScript(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                         const QUrl &appliance, qsizetype dataLimitChars = kFetchDataLimitChars);

// A JSON value as a JavaScript literal, safe anywhere in a script: JSON with U+2028, U+2029, '<'
// and '>' escaped as well (no line ends inside a literal for older engines, no "</script>" or
// "<!--" for a script that ends up in a page).
QString jsLiteral(const QJsonValue &value);

} // namespace bridge

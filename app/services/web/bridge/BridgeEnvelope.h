#pragma once

#include "BridgeLimits.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What the client receives for each message the page posts. The page calls
// `window.chrome.webview.postMessage(m)` in its own world; a shim there hands the message to a
// forwarder in the client's isolated world, which wraps it and sends this one JSON text over the web
// channel:
//
//     {"origin": "http://edge.lan:1337", "top": true, "kind": "text", "value": "{\"ch\":\"OVAlert\",…}"}
//
//   origin  `location.origin` of the document the forwarder runs in (the page cannot change it there)
//   top     `window === window.top`: the message comes from the main frame
//   kind    "text": the page posted a string, and value is that string as it was;
//           "json": the page posted any other value, which the shim encoded with JSON.stringify, and
//           value is that JSON text: the value arrives already decoded. A value JSON.stringify cannot
//           encode (undefined, a function, a cycle) is not posted at all.
//   value   the text; its length is the message's size, checked against the channel's limit by the
//           forwarder (which drops what is over it, and for a fetch result reads the channel first)
//
// Every key is required, with exactly that type; an envelope that is not so is dropped.
namespace bridge {

struct BridgeEnvelope {
    enum class Kind { Text, Json };

    QString origin;
    bool top = false;
    Kind kind = Kind::Text;
    QString value;

    // Reads the forwarder's JSON text; nothing for anything odd, and nothing unread past limitChars.
    static std::optional<BridgeEnvelope> parse(const QString &text, qsizetype limitChars = kEnvelopeLimitChars);

    // The message the page posted, when it is a JSON object: a text is parsed as JSON, a value that
    // arrived decoded is used as it is (and parsed once more when it is itself a text).
    std::optional<QJsonObject> message() const;
};

} // namespace bridge

#pragma once

#include <QJsonValue>
#include <QString>

namespace bridge {

// A JSON value as a JavaScript literal, safe anywhere in a script: JSON with U+2028, U+2029, '<'
// and '>' escaped as well (no line ends inside a literal for older engines, no "</script>" or
// "<!--" for a script that ends up in a page). Every text the client writes into a page script goes
// through here.
QString jsLiteral(const QJsonValue &value);

} // namespace bridge

#include "JsLiteral.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bridge {

QString jsLiteral(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // Outside strings JSON has none of these characters, so each one replaced is inside a string.
    literal.replace(QChar(0x2028), QLatin1StringView("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1StringView("\\u2029"));
    literal.replace(u'<', QLatin1StringView("\\u003c"));
    literal.replace(u'>', QLatin1StringView("\\u003e"));
    return literal;
}

} // namespace bridge

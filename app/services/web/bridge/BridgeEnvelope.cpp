#include "BridgeEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace bridge {

namespace {
// A JSON object or array, as JSON.parse reads it; nothing for anything else.
std::optional<QJsonValue> parseDocument(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    return QJsonValue(document.array());
}

// Any JSON value, a bare string or number too. Wrapped in an array, which must then hold exactly one
// element: "1],[2" is not one value.
std::optional<QJsonValue> parseValue(const QString &text)
{
    const std::optional<QJsonValue> array = parseDocument(u'[' + text + u']');
    if (!array || array->toArray().size() != 1)
        return std::nullopt;
    return array->toArray().at(0);
}
} // namespace

std::optional<BridgeEnvelope> BridgeEnvelope::parse(const QString &text, qsizetype limitChars)
{
    if (text.size() > limitChars)
        return std::nullopt;
    const std::optional<QJsonValue> json = parseDocument(text);
    if (!json || !json->isObject())
        return std::nullopt;
    const QJsonObject object = json->toObject();

    const QJsonValue origin = object.value(QStringLiteral("origin"));
    const QJsonValue top = object.value(QStringLiteral("top"));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (!origin.isString() || !top.isBool() || !kind.isString() || !value.isString())
        return std::nullopt;

    BridgeEnvelope envelope;
    if (kind.toString() == u"text")
        envelope.kind = Kind::Text;
    else if (kind.toString() == u"json")
        envelope.kind = Kind::Json;
    else
        return std::nullopt;
    envelope.origin = origin.toString();
    envelope.top = top.toBool();
    envelope.value = value.toString();
    return envelope;
}

std::optional<QJsonObject> BridgeEnvelope::message() const
{
    // A text is parsed as JSON. A decoded value is used as it is, unless it is itself a text (the
    // page posted a String object): that is parsed as JSON in turn.
    std::optional<QJsonValue> posted = parseDocument(value);
    if (kind == Kind::Json && !posted) {
        posted = parseValue(value);
        if (posted && posted->isString())
            posted = parseDocument(posted->toString());
    }
    if (!posted || !posted->isObject())
        return std::nullopt;
    return posted->toObject();
}

} // namespace bridge

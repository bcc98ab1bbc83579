/*
 * Writes appliance records to JSON and reads them back: toJson and toJsonText write, fromJson and
 * fromJsonText read with a type check on each member, and parse turns a typed address into a
 * manual record. fromJson starts from a default record, so any member left out keeps the header's
 * default. Identity is id(), host and port only.
 */
#include "OrvaneServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

OrvaneServer::OrvaneServer(QString name, QString host, int port, QString scheme,
                           QMap<QString, QString> attributes, bool manual)
    : m_name(std::move(name))
    , m_host(std::move(host))
    , m_port(port)
    , m_scheme(std::move(scheme))
    , m_attributes(std::move(attributes))
    , m_manual(manual)
{
}

QString OrvaneServer::id() const
{
    // Example: host "edge.lan" and port 8080 give "edge.lan:8080"; an http and an https record on
    // the same host and port share this id.
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

QUrl OrvaneServer::url() const
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(m_host);
    url.setPort(m_port);
    return url;
}

OrvaneServer OrvaneServer::copyWith(int port) const
{
    // The copy keeps name, scheme, attributes and the manual flag; only the port, and so the id,
    // change.
    OrvaneServer copy = *this;
    copy.m_port = port;
    return copy;
}

QJsonObject OrvaneServer::toJson() const
{
    QJsonObject attributes;
    for (auto it = m_attributes.cbegin(); it != m_attributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    QJsonObject json;
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("host"), m_host);
    json.insert(QStringLiteral("port"), m_port);
    json.insert(QStringLiteral("scheme"), m_scheme);
    json.insert(QStringLiteral("attributes"), attributes);
    json.insert(QStringLiteral("manual"), m_manual);
    return json;
}

QString OrvaneServer::toJsonText() const
{
    // QJsonObject keeps its keys sorted; the stored form lists them in the record's own order.
    auto text = [](const QString &s) {
        // A one-element array is the shortest way to borrow Qt's JSON string escaping.
        const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
        // Example: s = a"b gives the array text ["a\"b"]; mid(1, size - 2) drops the brackets and
        // keeps "a\"b", quotes included.
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    QStringList attributes;
    for (auto it = m_attributes.cbegin(); it != m_attributes.cend(); ++it)
        attributes << text(it.key()) + u':' + text(it.value());
    return QStringLiteral("{\"name\":%1,\"host\":%2,\"port\":%3,\"scheme\":%4,\"attributes\":{%5},\"manual\":%6}")
        .arg(text(m_name), text(m_host), QString::number(m_port), text(m_scheme), attributes.join(u','),
             m_manual ? QStringLiteral("true") : QStringLiteral("false"));
}

namespace {
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 1e15 print without a fraction: 8080.0 gives "8080", while 1.5 stays
        // "1.5".
        return d == std::trunc(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object:
        // Nested arrays and objects are kept as their compact JSON text.
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}
} // namespace

namespace {
// An optional member: missing or null keeps the default, the expected type is read, any other type
// fails the whole record.
enum class Member { Default, Read, Wrong };

Member member(const QJsonObject &json, const QString &key, QJsonValue::Type type, QJsonValue *out)
{
    const QJsonValue value = json.value(key);
    // Null counts as absent, so {"port": null} keeps the default port of 80.
    if (value.isNull() || value.isUndefined())
        return Member::Default;
    if (value.type() != type)
        return Member::Wrong;
    *out = value;
    return Member::Read;
}
} // namespace

std::optional<OrvaneServer> OrvaneServer::fromJson(const QJsonObject &json)
{
    const QJsonValue host = json.value(QStringLiteral("host"));
    // The host is the only required member; a host of spaces alone is refused, but an accepted
    // host is stored untrimmed.
    if (!host.isString() || host.toString().trimmed().isEmpty())
        return std::nullopt;

    OrvaneServer server;
    server.m_host = host.toString();
    QJsonValue value;

    switch (member(json, QStringLiteral("name"), QJsonValue::String, &value)) {
    case Member::Wrong: return std::nullopt;
    case Member::Read: server.m_name = value.toString(); break;
    case Member::Default: break;
    }

    switch (member(json, QStringLiteral("port"), QJsonValue::Double, &value)) {
    case Member::Wrong: return std::nullopt;
    case Member::Read: {
        // A fractional port is cut toward zero; what is left must be a port.
        const double p = std::trunc(value.toDouble());
        if (!std::isfinite(p) || p < 1 || p > 65535)
            return std::nullopt;
        server.m_port = int(p);
        break;
    }
    case Member::Default: break;
    }

    switch (member(json, QStringLiteral("scheme"), QJsonValue::String, &value)) {
    case Member::Wrong: return std::nullopt;
    case Member::Read: {
        // Only web addresses: a stored record must not point the app at a file or another protocol.
        const QString scheme = value.toString().toLower();
        // Compared lower-cased, so "HTTPS" is accepted and stored as "https".
        if (scheme != u"http" && scheme != u"https")
            return std::nullopt;
        server.m_scheme = scheme;
        break;
    }
    case Member::Default: break;
    }

    switch (member(json, QStringLiteral("attributes"), QJsonValue::Object, &value)) {
    case Member::Wrong: return std::nullopt;
    case Member::Read: {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            server.m_attributes.insert(it.key(), textOf(it.value()));
        break;
    }
    case Member::Default: break;
    }

    switch (member(json, QStringLiteral("manual"), QJsonValue::Bool, &value)) {
    case Member::Wrong: return std::nullopt;
    case Member::Read: server.m_manual = value.toBool(); break;
    case Member::Default: break;
    }

    return server;
}

std::optional<OrvaneServer> OrvaneServer::fromJsonText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that parses to an array or a bare value is refused, as well as text that does not
    // parse.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<OrvaneServer> OrvaneServer::parse(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));

    // StrictMode refuses characters outside the URL grammar instead of correcting them.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;

    const QString scheme = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? QStringLiteral("https")
                                                                                     : QStringLiteral("http");
    const int port = url.port(scheme == u"https" ? 443 : 1337);
    // The host doubles as the name; records from this path are manual and have no attributes, and
    // any path or query typed is dropped.
    return OrvaneServer(url.host(), url.host(), port, scheme, {}, true);
}

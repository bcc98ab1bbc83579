#pragma once

#include <QHash>
#include <QMetaType>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

// The record of one appliance: where it is and how to reach it. Its identity is "{host}:{port}";
// name, scheme, attributes and the manual flag do not take part in equality.
class OrvaneServer {
public:
    OrvaneServer() = default;
    OrvaneServer(QString name, QString host, int port, QString scheme = QStringLiteral("http"),
                 QMap<QString, QString> attributes = {}, bool manual = false);

    const QString &name() const { return m_name; }
    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    const QString &scheme() const { return m_scheme; }
    const QMap<QString, QString> &attributes() const { return m_attributes; }
    bool manual() const { return m_manual; }

    QString id() const;
    // Base URL (scheme, host, port; no path): requests resolve their paths against it.
    QUrl url() const;

    OrvaneServer copyWith(int port) const;

    QJsonObject toJson() const;
    // Compact JSON text of toJson(), the form kept in the preferences store.
    QString toJsonText() const;
    static std::optional<OrvaneServer> fromJson(const QJsonObject &json);
    static std::optional<OrvaneServer> fromJsonText(const QString &text);

    // An address as the user typed it ("192.168.1.50", "https://edge.lan", "edge:8080").
    static std::optional<OrvaneServer> parse(const QString &typed);

    friend bool operator==(const OrvaneServer &a, const OrvaneServer &b) { return a.id() == b.id(); }

private:
    QString m_name = QStringLiteral("Orvane Edge");
    QString m_host;
    int m_port = 80;
    QString m_scheme = QStringLiteral("http");
    QMap<QString, QString> m_attributes;
    bool m_manual = false;
};

inline size_t qHash(const OrvaneServer &server, size_t seed = 0)
{
    return qHash(server.id(), seed);
}

Q_DECLARE_METATYPE(OrvaneServer)

template <>
struct std::hash<OrvaneServer> {
    size_t operator()(const OrvaneServer &server) const { return qHash(server); }
};

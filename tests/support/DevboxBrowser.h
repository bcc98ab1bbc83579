#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QPair>
#include <QString>

// One visitor of the devbox over HTTP on loopback: its own cookie jar, redirects left to the test,
// each request waited for (at most 10 s) in a local event loop.
namespace devboxbrowser {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Answer {
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    QByteArray cacheControl;
    QList<QNetworkCookie> cookies; // set by this answer

    QNetworkCookie cookie(const QByteArray &name) const;
    QJsonObject json() const;
};

class Browser {
public:
    explicit Browser(int port);

    Answer get(const QString &pathAndQuery, const Headers &headers = {});
    Answer post(const QString &path, const QByteArray &body, const QByteArray &type, const Headers &headers = {});
    Answer postForm(const QString &path, const QList<QPair<QString, QString>> &fields, const Headers &headers = {});
    Answer put(const QString &path, const QByteArray &body, const QByteArray &type, const Headers &headers = {});
    Answer del(const QString &path, const Headers &headers = {});

private:
    Answer send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body, const QByteArray &type,
                const Headers &headers);

    int m_port;
    QNetworkAccessManager m_nam;
};

} // namespace devboxbrowser

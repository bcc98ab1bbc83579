#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;
class QObject;

// The app's own HTTP client for direct requests to an appliance (not through a page).
namespace http {

// Reply size limits, by use. A reply is read up to its limit and the transfer is stopped there:
// a peer on the network cannot make the app buffer without end.
inline constexpr qint64 kPageLimitBytes = 256 * 1024;  // an HTML page read for its title
inline constexpr qint64 kSmallReplyLimitBytes = 64 * 1024; // a short status or JSON answer

struct Response {
    bool completed = false;  // false: refused, unresolvable, dropped, TLS error, time-out or owner gone
    int status = 0;          // HTTP status when completed
    QByteArray body;         // at most the request's limit
    bool truncated = false;  // the body went on past the limit; the rest was not fetched
    QList<QPair<QByteArray, QByteArray>> headers; // the reply's headers, as sent, when completed
    QString error;           // the network error's text when not completed
    bool timedOut = false;   // not completed because the time limit passed first
    bool ownerGone = false;  // not completed because the owner was destroyed first
};

// The process-wide network access manager of the GUI thread.
QNetworkAccessManager &network();

// Any method, with a total time limit and a size limit; on time-out the request is aborted, and past
// maxBytes the transfer is aborted and the first maxBytes are the body. Redirects are followed only
// within the same origin, so headers such as the access key never reach another host. A non-empty
// body is sent as it is (the caller sets its Content-Type). When `owner` is given and destroyed
// before the reply ends, the transfer is aborted at once and the response says ownerGone.
QCoro::Task<Response> send(QByteArray method, QNetworkRequest request, QByteArray body, std::chrono::milliseconds limit,
                           qint64 maxBytes, QObject *owner = nullptr);

// GET, as send() without a body or an owner.
QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit, qint64 maxBytes);

} // namespace http

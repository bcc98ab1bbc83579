#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;

// The app's own HTTP client for direct requests to an appliance (not through a page).
namespace http {

// Reply size limits, by use. A reply is read up to its limit and the transfer is stopped there:
// a peer on the network cannot make the app buffer without end.
inline constexpr qint64 kPageLimitBytes = 256 * 1024;  // an HTML page read for its title
inline constexpr qint64 kSmallReplyLimitBytes = 64 * 1024; // a short status or JSON answer

struct Response {
    bool completed = false;  // false: refused, unresolvable, dropped, TLS error or time-out
    int status = 0;          // HTTP status when completed
    QByteArray body;         // at most the request's limit
    bool truncated = false;  // the body went on past the limit; the rest was not fetched
    QString error;           // the network error's text when not completed
};

// The process-wide network access manager of the GUI thread.
QNetworkAccessManager &network();

// GET with a total time limit and a size limit; on time-out the request is aborted, and past
// maxBytes the transfer is aborted and the first maxBytes are the body. Redirects are followed
// only within the same origin, so headers such as the access key never reach another host.
QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit, qint64 maxBytes);

} // namespace http

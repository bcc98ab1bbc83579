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

struct Response {
    bool completed = false;  // false: refused, unresolvable, dropped, TLS error or time-out
    int status = 0;          // HTTP status when completed
    QByteArray body;
    QString error;           // the network error's text when not completed
};

// The process-wide network access manager of the GUI thread.
QNetworkAccessManager &network();

// GET with a total time limit; on time-out the request is aborted. Redirects are followed only
// within the same origin, so headers such as the access key never reach another host.
QCoro::Task<Response> get(QNetworkRequest request, std::chrono::milliseconds limit);

} // namespace http

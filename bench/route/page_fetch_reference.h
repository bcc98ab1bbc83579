#pragma once

#include <QCoroTask>

#include <QString>

#include <optional>
#include <vector>

class QWebEnginePage;

// The page's own fetch, timed inside the page with nothing around it: the floor of any request the page
// makes for the client. Two ways of reading the answer take turns: as text, and as the route's fetch
// script reads a small answer (the chunks of the body's reader, then base64 with btoa).
namespace pagefetchreference {

struct Result {
    std::vector<double> textMs; // fetch() + text(), each request
    std::vector<double> routeReadMs; // fetch() + the body's reader + base64, each request
};

// `path` is fetched from the page's origin `count` times each way, one request at a time.
QCoro::Task<std::optional<Result>> measure(QWebEnginePage *page, QString path, int count);

} // namespace pagefetchreference

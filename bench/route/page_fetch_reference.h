#pragma once

#include <QCoroTask>

#include <QString>

#include <optional>
#include <vector>

class QWebEnginePage;

// The page's own fetch, timed inside the page with nothing around it: the floor of any request the page
// makes for the client. Two ways of reading the answer take turns: as text, and as the route's fetch
// script reads it (a blob, then FileReader to a base64 data URL).
namespace pagefetchreference {

struct Result {
    std::vector<double> textMs; // fetch() + text(), each request
    std::vector<double> dataUrlMs; // fetch() + blob() + FileReader.readAsDataURL(), each request
};

// `path` is fetched from the page's origin `count` times each way, one request at a time.
QCoro::Task<std::optional<Result>> measure(QWebEnginePage *page, QString path, int count);

} // namespace pagefetchreference

#pragma once

#include <QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QWebEnginePage;

// Times stamped inside the page at each of the staged upload's callbacks (start, progress, done). A
// script in the page's own world wraps the callbacks the upload page defines; each wrapper stamps
// performance.timeOrigin + now() and calls the original with the same arguments.
namespace uploadmarks {

struct Mark {
    QString callback; // "start", "progress" or "done"
    double atMs = 0; // the page's clock
    int percent = -1; // progress only
    bool ok = false; // done only
    QString text; // done only: the answer's text
};

// Installs the wrappers in the current document (again after a navigation). True when they are in place.
QCoro::Task<bool> install(QWebEnginePage *page);
// Every mark stamped in this document so far, oldest first; nothing when the page could not be read.
QCoro::Task<std::optional<QList<Mark>>> read(QWebEnginePage *page);

} // namespace uploadmarks

#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <QCoroTask>

namespace stampedscript {

// The client's clock: CLOCK_MONOTONIC, in ms.
double nowMs();

// A script's result and the client's time when the engine handed it over, before any turn of the event
// loop. An invalid value when the script failed or the page is gone.
struct Result {
    QVariant value;
    double receivedMs = 0;
};

// Runs a script in the page's own world; the caller is resumed on a later turn of the event loop.
QCoro::Task<Result> run(QPointer<QWebEnginePage> page, QString script);

} // namespace stampedscript

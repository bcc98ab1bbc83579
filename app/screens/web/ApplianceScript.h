#pragma once

#include "services/web/bridge/ApplianceGuard.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <QCoroTask>

#include <functional>

// The one way the client runs a script in the hosted page, in the page's own world: only while the
// page shows a document on the appliance's origin (checked here against the page's address), and
// only if the document the script meets there is on that origin too (checked in the page as it
// starts, see bridge::guardedScript). expression is one JavaScript expression, its value the result.
namespace appliancescript {

// Runs expression and waits for the outcome. Resumes on a later turn of the event loop, never
// inside the engine's own code; not run when the page is gone or elsewhere.
QCoro::Task<bridge::GuardedRun> runOnAppliance(QPointer<QWebEnginePage> page, QUrl appliance, QString expression);

// Starts expression without waiting. done, when given, hears the outcome on a later turn of the event
// loop: always once, also when the page is destroyed first.
void startOnAppliance(QWebEnginePage *page, const QUrl &appliance, const QString &expression,
                      std::function<void(bridge::GuardedRun)> done = {});

} // namespace appliancescript

/*
 * Runs JavaScript in the hosted page only while the page is on the appliance's origin. The
 * expression is wrapped with bridge::guardedScript, and the raw value is read back with
 * bridge::guardedResult. Both entry points check the page's current address first and report an
 * empty GuardedRun when the check fails. The asynchronous form delivers its outcome through a
 * zero-delay timer on the application.
 */
#include "ApplianceScript.h"

#include "PageScriptCall.h"

#include "services/web/bridge/PageOrigin.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineScript>

namespace appliancescript {

namespace {
// A null page counts as not on the appliance.
bool onAppliance(const QWebEnginePage *page, const QUrl &appliance)
{
    return page && bridge::sameOrigin(appliance, page->url());
}
} // namespace

QCoro::Task<bridge::GuardedRun> runOnAppliance(QPointer<QWebEnginePage> page, QUrl appliance, QString expression)
{
    // A page destroyed before the call leaves the QPointer null, which fails this check.
    if (!onAppliance(page, appliance))
        co_return bridge::GuardedRun{};
    const QString script = bridge::guardedScript(appliance, expression);
    // Once the expression is wrapped into script, the raw expression is not kept in the coroutine
    // across the await.
    expression.clear();
    const QVariant value = co_await runPageScript(page, script);
    co_return bridge::guardedResult(value);
}

void startOnAppliance(QWebEnginePage *page, const QUrl &appliance, const QString &expression,
                      std::function<void(bridge::GuardedRun)> done)
{
    if (!onAppliance(page, appliance)) {
        if (done)
            QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(bridge::GuardedRun{}); });
        return;
    }
    const QString script = bridge::guardedScript(appliance, expression);
    if (!done) {
        // With no callback the result is discarded.
        page->runJavaScript(script, QWebEngineScript::MainWorld);
        return;
    }
    page->runJavaScript(script, QWebEngineScript::MainWorld, [done](const QVariant &value) {
        const bridge::GuardedRun run = bridge::guardedResult(value);
        // The engine calls back from inside its own code, also while the page is being destroyed.
        QTimer::singleShot(0, QCoreApplication::instance(), [done, run] { done(run); });
    });
}

} // namespace appliancescript

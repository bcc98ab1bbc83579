/*
 * Bridges runJavaScript's callback to a coroutine: the callback sets a later::Result that the
 * coroutine awaits.
 */
#include "PageScriptCall.h"

#include "services/LaterResult.h"

QCoro::Task<QVariant> runPageScript(QPointer<QWebEnginePage> page, QString script, quint32 world)
{
    if (!page)
        co_return QVariant();
    later::Result<QVariant> result;
    page->runJavaScript(script, world, [result](const QVariant &value) mutable { result.set(value); });
    QVariant value = co_await result;
    co_return value;
}

#include "ApplianceGuard.h"

#include "FetchScript.h"
#include "PageOrigin.h"

namespace bridge {

QString guardedScript(const QUrl &appliance, const QString &expression)
{
    // location cannot be redefined by the page, so its origin is the document's own. The line ends
    // around the expression keep a comment on its last line from swallowing the rest.
    return QStringLiteral("(function(){if(location.origin!==%1)return[false];var v;try{v=(\n")
               .arg(jsLiteral(originText(appliance)))
        + expression + QStringLiteral("\n);}catch(e){return[true];}return[true,v];})()");
}

GuardedRun guardedResult(const QVariant &scriptValue)
{
    if (scriptValue.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList list = scriptValue.toList();
    if (list.isEmpty() || list.first().typeId() != QMetaType::Bool || !list.first().toBool())
        return {};
    return {true, list.value(1)};
}

} // namespace bridge
